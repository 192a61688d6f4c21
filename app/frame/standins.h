// Stand-ins for the monitor and presentation library and the closed support library: the
// calls keep their arguments; on this platform they succeed and report no USB box.
#pragma once

#include <cstdint>

#include "quib.h"

extern "C" {
int32_t monStartAppl(uint32_t monitorId, uint16_t applId, uint32_t threadId, void* instance, uint32_t baseWnd);
int32_t monQuitAppl(uint32_t monitorId, uint16_t applId);
// The name of the application's shared collection; 0 when the monitor names none.
uint32_t monGetQuibName(uint32_t monitorId, uint16_t applId, char* buffer, uint32_t size);
int32_t scenGetDialogXY(HQUIB scen);
int32_t scenSaveDialogXY(HQUIB scen);
int32_t scenRegisterSwitchToMenu(uint32_t wnd);
int32_t scenUnregisterSwitchToMenu(uint32_t wnd);
int32_t scenRegisterHideMenu(uint32_t wnd);
int32_t scenUnregisterHideMenu(uint32_t wnd);
}

namespace svx::frame {

// The closed support library's four operations.
void SupportVersionRead();    // 1: after the box's version was read, for a USB box
void SupportShutdown();       // 2
int32_t SupportBoxOnUsb();    // 3: 1 when the box hangs on USB

}  // namespace svx::frame
