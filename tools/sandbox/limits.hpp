// The bounds that keep one stand-in process answering however its clients behave: time limits
// per connection, a cap on open connections and on the request and answer bytes held at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>

namespace hv::sandbox {

struct ServerLimits {
  // A connection waits this long for the first byte of its next request, then is closed.
  std::chrono::milliseconds idleTime{10'000};
  // A request must arrive whole this long after its first byte, or it is answered with 408.
  std::chrono::milliseconds readTime{10'000};
  // An answer must be taken by the client within this long, or the connection is closed.
  std::chrono::milliseconds writeTime{10'000};
  // Open connections at once; a further one takes the place of the oldest waiting one.
  std::size_t maxConnections = 128;
  // Bytes held for requests being read, all connections together; more is answered with 503.
  std::size_t maxBufferedBytes = 32u << 20;
  // Bytes of answers held at once, all connections together: an answer is held until its client
  // has taken it, and a client that never reads would otherwise pin one per connection.
  std::size_t maxAnswerBytes = 256u << 20;
  std::size_t maxBodyBytes = 8u << 20;
  // Generous: emails edit repeats every id in the query.
  std::uint32_t maxHeaderBytes = 1u << 20;
};

// Shares a fixed number of bytes among the connections reading a request.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  std::size_t limit() const { return limit_; }
  std::size_t used() const { return used_; }

  // What one connection holds; given back when it ends.
  class Share {
   public:
    explicit Share(ByteBudget& budget) : budget_(budget) {}
    ~Share() { budget_.used_ -= size_; }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // False when the budget cannot cover `bytes`; the share then keeps its size. Shrinking always
    // succeeds.
    bool resize(std::size_t bytes);
    std::size_t size() const { return size_; }

   private:
    ByteBudget& budget_;
    std::size_t size_ = 0;
  };

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};

// The open connections in the order they were accepted, and what each is doing. When the table is
// full a new connection takes the place of the oldest idle one (HTTP clients expect a server to
// close a connection that waits for a request), else of the oldest one still sending its request.
// Connections whose answer is being written are never dropped: they are bounded by the write time.
class ConnectionTable {
 public:
  enum class Phase { kIdle, kReading, kAnswering };

  class Member {
   public:
    virtual ~Member() = default;
    Phase phase = Phase::kIdle;

   protected:
    // The table has let go of this connection to make room; it should close.
    virtual void dropped() = 0;

   private:
    friend class ConnectionTable;
    std::list<Member*>::iterator place_;
    bool listed_ = false;
  };

  explicit ConnectionTable(std::size_t limit) : limit_(limit) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Lists `member`, dropping another one first when the table is full. False, and nothing
  // changes, when every listed connection is being answered.
  bool admit(Member& member);
  // Unlists `member`; nothing happens when it is not listed (it was dropped).
  void leave(Member& member);

  std::size_t size() const { return members_.size(); }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::list<Member*> members_;
};

}  // namespace hv::sandbox
