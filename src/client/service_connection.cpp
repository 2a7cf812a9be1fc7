/*
 * Connects the front end to the service and carries its messages both ways. connect() opens the
 * stream through the opener and sends a hello. It then reads the answer on the caller's thread
 * within a deadline, and only after that starts the reader thread. The reader splits the byte
 * stream into newline-ended messages and posts each one to the host's strand, where dispatch()
 * matches answers to their handlers in m_pending by id and hands view events to listeners. Any
 * read or write failure leads to lose(), which runs once: it fails every waiting request and then
 * tells the lost listeners.
 */
#include "client/service_connection.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "base/log.h"

namespace lanshu::client {
namespace {

// Bytes asked for in each readSome call; because the size check runs after a read, the buffer can
// grow up to one chunk past kMaxMessageBytes before it is refused.
constexpr std::size_t kReadChunk = 16 * 1024;
// What a request that can no longer reach the service is answered with (UTF-8, for the user).
constexpr const char* kServiceLostText = "与加速服务的连接已断开";

// Maps the opener's errno to a failure kind: EACCES and EPERM mean Refused, with the detail
// wrapped in a sentence; anything else, such as ENOENT or ECONNREFUSED, is NoService with the
// opener's own detail.
ConnectError openFailure(const Error& error) {
  switch (error.code) {
    case EACCES:
    case EPERM:
      return {ConnectFailure::Refused, "this user may not use the lanshu service (" + error.detail + ")"};
    default:
      return {ConnectFailure::NoService, error.detail};
  }
}

}  // namespace

ServiceConnection::ServiceConnection(session::SessionHost& host, Opener opener)
    : m_host(host), m_opener(std::move(opener)) {}

// The flag goes false first, so tasks already posted but not yet run are dropped; the stream is
// shut before the join because the reader waits in readSome with no timeout.
ServiceConnection::~ServiceConnection() {
  *m_alive = false;
  if (m_stream) m_stream->shutdown();
  if (m_reader.joinable()) m_reader.join();
}

std::optional<ConnectError> ServiceConnection::connect() {
  // m_connected is never reset, so once a connection has succeeded, a later call returns nullopt
  // even after the service was lost.
  if (m_connected) return std::nullopt;
  // With no opener this fails with ENOENT, which openFailure reports as NoService.
  Result<std::unique_ptr<ByteStream>> opened =
      m_opener ? m_opener() : Result<std::unique_ptr<ByteStream>>::failure(ENOENT, "no way to the service");
  if (!opened) return openFailure(opened.error());
  m_stream = std::move(opened).value();

  // The hello takes the first id, which is 1 on a new connection, so requests start at 2.
  const std::uint64_t helloId = m_nextId++;
  if (const Status sent = m_stream->writeAll(protocol::EncodeRequest({helloId, protocol::Hello{}})); !sent) {
    return ConnectError{ConnectFailure::NoService, "the service closed the connection (" + sent.error().detail + ")"};
  }
  // The hello's answer, read here so that a refusal is the caller's to report before anything runs.
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so every partial read and timed-out read shares the same 5000 ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHelloTimeoutMs);
  std::string line;
  for (;;) {
    // Only the first line is taken; any bytes after it stay in m_buffer for the reader.
    const std::size_t end = m_buffer.find('\n');
    if (end != std::string::npos) {
      line = m_buffer.substr(0, end + 1);
      m_buffer.erase(0, end + 1);
      break;
    }
    if (m_buffer.size() >= protocol::kMaxMessageBytes) {
      return ConnectError{ConnectFailure::Protocol, "the service's answer to hello is too long"};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ConnectError{ConnectFailure::Protocol, "the service did not answer hello in time"};
    const Result<std::size_t> got = m_stream->readSome(m_buffer, kReadChunk, static_cast<int>(left));
    // After a timeout the loop runs again, and the next pass finds left <= 0 and fails.
    if (!got && got.error().code == ByteStream::kTimedOut) continue;
    // Zero bytes read means the service closed the stream.
    if (!got || *got == 0) {
      return ConnectError{ConnectFailure::Protocol, "the service closed the connection before answering hello"};
    }
  }
  const Result<protocol::ServiceMessage> decoded = protocol::DecodeServiceMessage(line);
  if (!decoded) return ConnectError{ConnectFailure::Protocol, "unreadable answer to hello: " + decoded.error().detail};
  const auto* answer = std::get_if<protocol::Answer>(&decoded.value());
  // An event that arrives first, or an answer carrying another id, fails the connect.
  if (answer == nullptr || answer->id != helloId) {
    return ConnectError{ConnectFailure::Protocol, "the service answered hello with something else"};
  }
  if (!answer->ok) {
    // Only an explicit Refused error code is reported as Refused; every other error code becomes
    // Protocol.
    const ConnectFailure kind =
        answer->error == protocol::ErrorCode::Refused ? ConnectFailure::Refused : ConnectFailure::Protocol;
    return ConnectError{kind, answer->message.empty() ? "the service refused the connection" : answer->message};
  }
  m_connected = true;
  // The thread starts after the last use of m_buffer here, because the reader takes that buffer
  // over.
  m_reader = std::thread([this] { readLoop(); });
  return std::nullopt;
}

// The weak_ptr keeps the task from holding the flag alive; once the connection is destroyed,
// lock() fails or the flag reads false, and the task is skipped.
void ServiceConnection::postGuarded(std::function<void()> task) {
  m_host.postToUi([alive = std::weak_ptr<bool>(m_alive), task = std::move(task)] {
    const auto a = alive.lock();
    if (a && *a) task();
  });
}

void ServiceConnection::readLoop() {
  log::setThreadName("service-reader");
  // Takes over the bytes read past the hello's answer, so messages that came in the same read are
  // not lost.
  std::string buffer = std::move(m_buffer);
  for (;;) {
    // Drains every complete line before reading more; each message becomes its own posted task, in
    // the order it arrived.
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
      const std::string line = buffer.substr(0, end + 1);
      buffer.erase(0, end + 1);
      Result<protocol::ServiceMessage> decoded = protocol::DecodeServiceMessage(line);
      if (!decoded) {
        // A message that fails to decode ends the reader; the loss itself is reported on the
        // strand.
        postGuarded([this, why = decoded.error().detail] { lose("the service sent an unreadable message: " + why); });
        return;
      }
      postGuarded([this, message = std::move(decoded).value()]() mutable { dispatch(std::move(message)); });
    }
    if (buffer.size() >= protocol::kMaxMessageBytes) {
      postGuarded([this] { lose("the service sent a message over the size limit"); });
      return;
    }
    const Result<std::size_t> got = m_stream->readSome(buffer, kReadChunk, -1);
    if (!got) {
      postGuarded([this, why = got.error().detail] { lose("reading from the service failed: " + why); });
      return;
    }
    if (*got == 0) {
      postGuarded([this] { lose("the service closed the connection"); });
      return;
    }
  }
}

void ServiceConnection::dispatch(protocol::ServiceMessage message) {
  // Messages posted before a loss still run, but lose() has already answered every pending
  // request, so they are ignored.
  if (m_lost) return;
  if (auto* answer = std::get_if<protocol::Answer>(&message)) {
    const auto found = m_pending.find(answer->id);
    if (found == m_pending.end()) {
      log::warning("client", "an answer to no request: " + std::to_string(answer->id));
      return;
    }
    // The handler is taken out and erased before it runs, so a handler that calls request() or
    // triggers lose() no longer sees this id.
    AnswerHandler handler = std::move(found->second);
    m_pending.erase(found);
    if (handler) handler(*answer);
  } else if (auto* game = std::get_if<protocol::GameViewEvent>(&message)) {
    // An index loop with size() read each time keeps working when a listener adds another listener
    // and push_back reallocates the vector.
    for (std::size_t i = 0; i < m_gameListeners.size(); ++i) m_gameListeners[i](game->view);
  } else if (auto* network = std::get_if<protocol::NetworkViewEvent>(&message)) {
    for (std::size_t i = 0; i < m_networkListeners.size(); ++i) m_networkListeners[i](network->view);
  }
}

void ServiceConnection::lose(const std::string& reason) {
  if (m_lost) return;
  m_lost = true;
  log::warning("client", "lost the service: " + reason);
  if (m_stream) m_stream->shutdown();
  // The map is moved out and then cleared, so handlers that call request() are refused (m_lost is
  // set) rather than added to the map being walked.
  std::map<std::uint64_t, AnswerHandler> waiting = std::move(m_pending);
  m_pending.clear();
  for (auto& [id, handler] : waiting) {
    protocol::Answer failed;
    failed.id = id;
    failed.ok = false;
    failed.error = protocol::ErrorCode::Failed;
    failed.message = kServiceLostText;
    if (handler) handler(failed);
  }
  // Lost listeners run after every waiting request has had its error answer.
  for (std::size_t i = 0; i < m_lostListeners.size(); ++i) m_lostListeners[i](reason);
}

void ServiceConnection::request(protocol::Request request, AnswerHandler onAnswer) {
  // The id is used up even when the request is refused.
  const std::uint64_t id = m_nextId++;
  // The handler is moved into a posted task, so a refusal reaches it later on the strand and never
  // inside request().
  const auto refuse = [&](protocol::ErrorCode code, std::string message) {
    if (!onAnswer) return;
    protocol::Answer failed;
    failed.id = id;
    failed.ok = false;
    failed.error = code;
    failed.message = std::move(message);
    postGuarded([onAnswer = std::move(onAnswer), failed] { onAnswer(failed); });
  };
  if (!m_connected || m_lost) return refuse(protocol::ErrorCode::Failed, kServiceLostText);
  const std::string line = protocol::EncodeRequest({id, std::move(request)});
  // The limit is checked against the encoded line, including its newline.
  if (line.size() > protocol::kMaxMessageBytes) {
    return refuse(protocol::ErrorCode::TooLarge, "请求过大，无法发送给加速服务");
  }
  // Registered before the write, so that a failed write's lose() answers this request along with
  // the rest.
  m_pending.emplace(id, std::move(onAnswer));
  Status sent;
  {
    std::lock_guard lock(m_writeMutex);
    sent = m_stream->writeAll(line);
  }
  // The loss answers this request too; posted, so that no handler runs inside request().
  if (!sent) postGuarded([this, why = sent.error().detail] { lose("writing to the service failed: " + why); });
}

// The id is assigned and the line sent only when the task runs on the strand; if the connection is
// destroyed first, the request is dropped.
void ServiceConnection::post(protocol::Request request, AnswerHandler onAnswer) {
  postGuarded([this, request = std::move(request), onAnswer = std::move(onAnswer)]() mutable {
    this->request(std::move(request), std::move(onAnswer));
  });
}

}  // namespace lanshu::client
