// What the Quelt UDP service puts into its replies: a server list (the
// entry count, then per entry a first string, the host, the port and a
// further value), or any plain payload for replies that a test wants
// malformed. The service scrambles the plain payload before it sends it.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_REPLYCONTENT_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_REPLYCONTENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/codec/ReplyWriter.h"

namespace testnet {

// One entry of the server list, with the element ('S' or 'z') of each of
// its two strings.
struct ServerSpec {
  std::string first;
  std::string host;
  std::uint16_t port = 0;
  std::uint16_t further = 0;
  StringForm firstForm = StringForm::kPlain;
  StringForm hostForm = StringForm::kPlain;
};

struct ReplyContent {
  std::vector<ServerSpec> servers;
  // The count element; without it, the number of servers.
  std::optional<std::uint32_t> statedCount;
  // A plain payload as it stands, sent in place of the server list.
  std::optional<Bytes> payload;

  // The payload before scrambling.
  Bytes plainPayload() const;
};

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_REPLYCONTENT_H_
