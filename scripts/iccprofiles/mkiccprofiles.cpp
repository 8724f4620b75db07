// Writes the three ICC output profiles the job's PDF metadata names, made
// with Little CMS: "sRGB.icc" (sRGB, 3 components), "default_gray.icc"
// (grey with a 2.2 tone curve on the D50 white, 1 component) and
// "default_cmyk.icc" (a plain CMYK output profile, 4 components: ink from
// the sRGB colour with full grey-component replacement, 300% total ink).
// All three are ICC version 2 profiles, which every PDF/X level accepts.
//
// Usage: mkiccprofiles <folder>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

cmsHTRANSFORM toLab, fromLab;

void describe(cmsHPROFILE h, const char* text) {
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(desc, "en", "US", text);
  cmsWriteTag(h, cmsSigProfileDescriptionTag, desc);
  cmsMLUfree(desc);
  cmsMLU* copy = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(copy, "en", "US", "No copyright, use freely");
  cmsWriteTag(h, cmsSigCopyrightTag, copy);
  cmsMLUfree(copy);
}

// CMYK (16-bit) to Lab (16-bit, version 2 encoding, as 16-bit tables hold it).
int cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncodedV2(out, &lab);
  return 1;
}

// Lab (16-bit, version 2 encoding, as 16-bit tables hold it) to CMYK (16-bit).
int labToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab;
  cmsLabEncoded2FloatV2(&lab, in);
  double rgb[3];
  cmsDoTransform(fromLab, &lab, rgb, 1);
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  double cmy[3] = {0, 0, 0};
  if (k < 1)
    for (int i = 0; i < 3; ++i) cmy[i] = (1 - rgb[i] - k) / (1 - k);
  double total = cmy[0] + cmy[1] + cmy[2] + k;
  if (total > 3.0)
    for (double& v : cmy) v *= (3.0 - k) / (total - k);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(std::clamp(cmy[i], 0.0, 1.0) * 65535 + 0.5);
  out[3] = static_cast<cmsUInt16Number>(k * 65535 + 0.5);
  return 1;
}

bool save(cmsHPROFILE h, const std::string& path) {
  bool ok = cmsSaveProfileToFile(h, path.c_str());
  cmsCloseProfile(h);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkiccprofiles <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(srgb, 2.1);
  describe(srgb, "sRGB");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);

  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  cmsSetProfileVersion(gray, 2.1);
  describe(gray, "Vellumix grey, gamma 2.2");

  cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(cmyk, 2.1);
  cmsSetDeviceClass(cmyk, cmsSigOutputClass);
  cmsSetColorSpace(cmyk, cmsSigCmykData);
  cmsSetPCS(cmyk, cmsSigLabData);
  cmsSetHeaderRenderingIntent(cmyk, INTENT_RELATIVE_COLORIMETRIC);
  describe(cmyk, "Vellumix default CMYK");
  cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, cmykToLab, nullptr, 0);
  cmsPipelineInsertStage(a2b, cmsAT_END, clut);
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clut2 = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clut2, labToCmyk, nullptr, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, clut2);
  cmsWriteTag(cmyk, cmsSigAToB0Tag, a2b);
  cmsWriteTag(cmyk, cmsSigBToA0Tag, b2a);
  for (auto tag : {cmsSigAToB1Tag, cmsSigAToB2Tag}) cmsLinkTag(cmyk, tag, cmsSigAToB0Tag);
  for (auto tag : {cmsSigBToA1Tag, cmsSigBToA2Tag}) cmsLinkTag(cmyk, tag, cmsSigBToA0Tag);
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);

  bool ok = save(cmyk, dir + "/default_cmyk.icc");
  ok = save(gray, dir + "/default_gray.icc") && ok;
  cmsDeleteTransform(toLab);
  cmsDeleteTransform(fromLab);
  cmsCloseProfile(lab);
  ok = save(srgb, dir + "/sRGB.icc") && ok;
  return ok ? 0 : 1;
}
