// The service protocol's decoders take whatever a peer sends on the socket: every input is either
// refused with a reason, or decodes to a message that encodes back to a line the decoder takes
// again as the same message.
#include "fuzz_check.h"
#include "protocol/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const std::string line(fuzz::Bytes(data, size));
  const auto request = protocol::DecodeRequest(line);
  if (!request) {
    FUZZ_CHECK(!request.error().detail.empty(), "a refusal has a reason");
    protocol::RefusedRequestId(line);  // the id of the error answer: any input is read safely
  } else {
    const std::string again = protocol::EncodeRequest(*request);
    FUZZ_CHECK(again.size() <= protocol::kMaxMessageBytes * 2, "an encoded request stays bounded");
    const auto twice = protocol::DecodeRequest(again);
    FUZZ_CHECK(twice.isOk(), "an encoded request decodes");
    FUZZ_CHECK(protocol::EncodeRequest(*twice) == again, "a request survives a second trip unchanged");
  }
  const auto message = protocol::DecodeServiceMessage(line);
  if (!message) {
    FUZZ_CHECK(!message.error().detail.empty(), "a refusal has a reason");
  } else {
    const std::string again = protocol::EncodeServiceMessage(*message);
    const auto twice = protocol::DecodeServiceMessage(again);
    FUZZ_CHECK(twice.isOk(), "an encoded message decodes");
    FUZZ_CHECK(protocol::EncodeServiceMessage(*twice) == again, "a message survives a second trip unchanged");
  }
  return 0;
}
