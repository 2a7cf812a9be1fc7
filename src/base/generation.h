#pragma once
// The generation of a page: each opening (or leaving) of the page begins a new one. A worker
// started for a page takes the page's ticket with it; its result is applied only while the ticket
// is still current, so that a slow result never lands on a page that has been replaced since.
//
// Check the ticket on the thread that advances the generation (the UI thread), in the same step
// that applies the result; a check on a worker could be overtaken before the result lands.

#include <atomic>
#include <cstdint>

namespace lanshu::base {

class Generation {
 public:
  class Ticket {
   public:
    Ticket() = default;
    // True while no newer generation has begun (a default ticket is never current).
    bool current() const { return m_owner != nullptr && m_owner->m_value.load() == m_value; }
    std::uint64_t value() const { return m_value; }

   private:
    friend class Generation;
    Ticket(const Generation* owner, std::uint64_t value) : m_owner(owner), m_value(value) {}
    const Generation* m_owner = nullptr;
    std::uint64_t m_value = 0;
  };

  // Begins a new generation and returns its ticket.
  Ticket advance() { return Ticket(this, ++m_value); }
  // The ticket of the generation now current.
  Ticket ticket() const { return Ticket(this, m_value.load()); }

 private:
  std::atomic<std::uint64_t> m_value{0};
};

}  // namespace lanshu::base
