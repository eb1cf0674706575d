// The bounds that keep one stand-in process answering, whatever its clients do.
#include "sandbox/limits.hpp"

#include <algorithm>

namespace hv::sandbox {

// Keeps both bounds by bookkeeping: a share grows only into bytes its budget has left, and a full
// table drops an idle or else a reading member to admit another.
bool ByteBudget::Share::resize(std::size_t bytes) {
  if (bytes > size_ && bytes - size_ > budget_.limit_ - budget_.used_) return false;
  budget_.used_ = budget_.used_ - size_ + bytes;
  size_ = bytes;
  return true;
}

bool ConnectionTable::admit(Member& member) {
  if (members_.size() >= limit_) {
    auto victim = std::ranges::find(members_, Phase::kIdle, &Member::phase);
    if (victim == members_.end())
      victim = std::ranges::find(members_, Phase::kReading, &Member::phase);
    if (victim == members_.end()) return false;
    Member& dropped = **victim;
    // Unlisted before dropped() runs, so a leave() made from there finds listed_ false and does
    // not erase the same place twice.
    leave(dropped);
    dropped.dropped();
  }
  member.place_ = members_.insert(members_.end(), &member);
  member.listed_ = true;
  return true;
}

void ConnectionTable::leave(Member& member) {
  if (!member.listed_) return;
  members_.erase(member.place_);
  member.listed_ = false;
}

}  // namespace hv::sandbox
