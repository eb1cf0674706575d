// Keeps descriptors 0, 1 and 2 for the standard streams, open or not.
#pragma once

namespace hv::util {

// Fills each of the three that is closed with a descriptor that refuses every read and write with
// "bad file descriptor", so nothing the program opens later (the wake-up descriptor, the event
// loop's, sockets) takes its place: with standard output closed, a write meant for it would
// otherwise land in a socket to the service. Call first thing, before anything is opened.
void reserveStandardDescriptors();

}  // namespace hv::util
