// Stand-ins for libraries that do not exist on this platform. They accept what the frame
// passes and succeed; the box is never reported on USB.
#include "frame/standins.h"

using namespace svx::frame;

extern "C" {
int32_t monStartAppl(uint32_t, uint16_t, uint32_t, void*, uint32_t) { return 1; }
int32_t monQuitAppl(uint32_t, uint16_t) { return 1; }
uint32_t monGetQuibName(uint32_t, uint16_t, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
int32_t scenGetDialogXY(HQUIB) { return 1; }
int32_t scenSaveDialogXY(HQUIB) { return 1; }
int32_t scenRegisterSwitchToMenu(uint32_t) { return 1; }
int32_t scenUnregisterSwitchToMenu(uint32_t) { return 1; }
int32_t scenRegisterHideMenu(uint32_t) { return 1; }
int32_t scenUnregisterHideMenu(uint32_t) { return 1; }
}

namespace svx::frame {

void SupportVersionRead() {}
void SupportShutdown() {}
int32_t SupportBoxOnUsb() { return 0; }

}  // namespace svx::frame
