/*
 * Defines the version texts; without a VELLUMIX_GIT_VERSION macro from the build the revision
 * reads "unknown".
 */
#include "vellumix/services/version.h"

#ifndef VELLUMIX_GIT_VERSION
#define VELLUMIX_GIT_VERSION "unknown"
#endif

namespace vellumix {

const char* const VersionStr = "3.0.18";
const char* const ConfigVersion = "3.01";
const char* const GitVersionStr = VELLUMIX_GIT_VERSION;

}  // namespace vellumix
