/*
 * Puts commands for the proxy tool on one serial worker as jobs, and lets send wait for a single
 * job's outcome. enqueue counts each job and posts it. run, on the worker, marks the job in
 * flight, delivers it through the transport, records the outcome and counts it finished, all under
 * m_mutex, then wakes m_changed for send and flush. A job goes from Queued to InFlight to Done, or
 * from Queued to Abandoned when send's bound ends before the worker takes it. postRefresh keeps at
 * most one refresh job outstanding through m_refreshPending.
 */
#include "proxy/proxy_channel.h"

#include <optional>
#include <utility>

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::proxy {

struct ProxyCommandSender::Job {
  enum class State { Queued, InFlight, Done, Abandoned };

  std::string command;
  bool refresh = false;
  // Set for a caller that waits: its bound runs from queuing. Otherwise from the worker's taking it.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  State state = State::Queued;  // guarded by m_mutex
  SendOutcome outcome = SendOutcome::NotAcknowledged;
};

ProxyCommandSender::ProxyCommandSender(ProxyTransport& transport, std::function<std::uint64_t()> processId,
                                       SendBounds bounds)
    : m_transport(transport), m_processId(std::move(processId)), m_bounds(bounds) {}

ProxyCommandSender::~ProxyCommandSender() {
  m_worker.stop();  // the delivery in flight sees the stop at once; the queued ones are dropped
}

void ProxyCommandSender::enqueue(std::shared_ptr<Job> job) {
  {
    std::lock_guard lock(m_mutex);
    // The count rises before the post, so a flush that starts after this call already includes the
    // job in its target.
    ++m_queued;
  }
  m_worker.post([this, job = std::move(job)](std::stop_token stop) { run(*job, std::move(stop)); });
}

void ProxyCommandSender::post(std::string gbkCommand) {
  auto job = std::make_shared<Job>();
  job->command = std::move(gbkCommand);
  enqueue(std::move(job));
}

void ProxyCommandSender::postRefresh(std::string gbkCommand) {
  {
    std::lock_guard lock(m_mutex);
    // Example: with a slow tool, the tick one second later finds the flag still set and queues
    // nothing; run clears the flag once the earlier refresh has finished.
    if (m_refreshPending) return;
    m_refreshPending = true;
  }
  auto job = std::make_shared<Job>();
  job->command = std::move(gbkCommand);
  job->refresh = true;
  enqueue(std::move(job));
}

SendOutcome ProxyCommandSender::send(std::string gbkCommand) {
  auto job = std::make_shared<Job>();
  job->command = std::move(gbkCommand);
  // The bound runs from queuing, so time spent behind other commands counts against it; deliver
  // reuses this same deadline.
  const auto deadline = std::chrono::steady_clock::now() + m_bounds.usual;
  job->deadline = deadline;
  enqueue(job);
  std::unique_lock lock(m_mutex);
  // State at the end of the wait is Done, Queued or InFlight, since only this method sets
  // Abandoned.
  m_changed.wait_until(lock, deadline, [&] { return job->state == Job::State::Done; });
  if (job->state == Job::State::Queued) {
    // Still behind other commands: it is not sent late, after its caller has reported a failure.
    job->state = Job::State::Abandoned;
    log::warning("proxy",
                 "the proxy tool did not take the command in time: " + text::gbkToUtf8(MaskedCommand(job->command)));
    return SendOutcome::NotAcknowledged;
  }
  // In flight: the delivery itself gives up at the same deadline.
  m_changed.wait(lock, [&] { return job->state == Job::State::Done; });
  return job->outcome;
}

bool ProxyCommandSender::flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(m_mutex);
  const std::uint64_t target = m_queued;
  // One worker finishes jobs in queue order, so m_finished reaching the count taken at entry means
  // every earlier job was delivered or skipped.
  return m_changed.wait_for(lock, bound, [&] { return m_finished >= target; });
}

// The worker's thread.
void ProxyCommandSender::run(Job& job, std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  if (job.state != Job::State::Abandoned) {
    job.state = Job::State::InFlight;
    lock.unlock();
    const SendOutcome outcome = deliver(job, stop);
    lock.lock();
    job.outcome = outcome;
    job.state = Job::State::Done;
  }
  // Cleared for a skipped job too, so the next tick can queue a refresh again.
  if (job.refresh) m_refreshPending = false;
  // Skipped jobs also count as finished; otherwise flush would wait on them until its bound.
  ++m_finished;
  m_changed.notify_all();
}

std::string ProxyCommandSender::processIdText() {
  // The text is cached; a "0" result is asked for again at the next delivery.
  if (m_pidText.empty() || m_pidText == "0") m_pidText = std::to_string(m_processId());
  return m_pidText;
}

SendOutcome ProxyCommandSender::deliver(Job& job, std::stop_token stop) {
  const auto deadline =
      job.deadline.value_or(std::chrono::steady_clock::now() + (job.refresh ? m_bounds.refresh : m_bounds.usual));
  const Answer answer = m_transport.deliver(MessageLine(processIdText(), job.command), deadline, stop);
  const std::string shown = text::gbkToUtf8(MaskedCommand(job.command));
  switch (answer.delivery) {
    case Delivery::ToolAbsent:
      log::debug("proxy", "no proxy tool: dropped " + shown);
      return SendOutcome::ToolAbsent;
    case Delivery::PeerRefused:
      // A listener of another user is reported to the caller as an absent tool, without a log
      // line.
      return SendOutcome::ToolAbsent;
    case Delivery::NoAnswer:
      // A stop requested by the destructor also ends as NoAnswer, and is not logged as a warning.
      if (!stop.stop_requested()) log::warning("proxy", "the proxy tool did not answer: " + shown);
      return SendOutcome::NotAcknowledged;
    case Delivery::Answered:
      break;
  }
  // An answer with any other reply value, such as kReplyUnanswered, counts as not acknowledged.
  if (answer.reply != kReplyAcknowledged) {
    log::warning("proxy", "the proxy tool did not acknowledge: " + shown);
    return SendOutcome::NotAcknowledged;
  }
  log::debug("proxy", "acknowledged: " + shown);
  return SendOutcome::Acknowledged;
}

}  // namespace lanshu::proxy
