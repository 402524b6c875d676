// The porting layer's push registry as the storage tests see it: SMS ports
// only, each port once; registrations can be made to fail.
#pragma once

#include <cstddef>
#include <string>

namespace push_fake {

void Reset();
void Take(int port);  // registered by someone else
void FailStart(bool fail);
size_t Registered();
// "port filter suite vendor class" of each registration, by port.
std::string Listing();

}  // namespace push_fake
