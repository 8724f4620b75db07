// The single-instance link's packets as a peer sends them: cut by the
// packet reader (the input arriving in two pieces), each payload decoded as
// JSON and as a request, and written back as a payload.
#include "fuzzing.h"
#include "vellumix/startup/ipcserver.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzzing::bytes(data, size);
  vellumix::PacketReader reader(1024);
  auto handle = [&](std::string_view piece) {
    for (const auto& payload : reader.feed(piece)) {
      fuzzing::expectErrors([&] {
        auto value = vellumix::_unpacket(payload);
        (void)vellumix::_make_packet(value);
        auto req = vellumix::parseRequest(value);
        (void)vellumix::framePacket(vellumix::_make_packet(nlohmann::json(req.params)));
      });
    }
  };
  fuzzing::expectErrors([&] {
    handle(in.substr(0, in.size() / 2));
    handle(in.substr(in.size() / 2));
  });
  return 0;
}
