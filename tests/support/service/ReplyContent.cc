/*
 * Builds the unscrambled reply payload: a set payload is returned as it stands, and otherwise the
 * server list is written with each string in its chosen form.
 */
#include "tests/support/service/ReplyContent.h"

namespace testnet {

namespace {

void writeString(ReplyWriter& writer, const std::string& value, StringForm form) {
  if (form == StringForm::kCompressed) {
    writer.compressedString(value);
  } else {
    writer.plainString(value);
  }
}

}  // namespace

Bytes ReplyContent::plainPayload() const {
  if (payload) return *payload;
  ReplyWriter writer;
  // Two servers and no stated count write 2; a stated count is written even when it disagrees with
  // the list.
  writer.u32(statedCount.value_or(static_cast<std::uint32_t>(servers.size())));
  for (const ServerSpec& server : servers) {
    writeString(writer, server.first, server.firstForm);
    writeString(writer, server.host, server.hostForm);
    writer.u16(server.port).u16(server.further);
  }
  return writer.bytes();
}

}  // namespace testnet
