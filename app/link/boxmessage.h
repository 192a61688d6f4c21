// Message boxes of the card box link (numbered texts of the resource module, caption 1,
// exclamation icon, OK button). Kept in one place so they can go through the dialog manager.
#pragma once

#include <cstdint>
#include <vector>

extern "C" void showBoxMessage(uint32_t number);

namespace svx::link {

// The numbers shown so far in this process, oldest first.
std::vector<uint32_t> BoxMessagesShown();

}  // namespace svx::link
