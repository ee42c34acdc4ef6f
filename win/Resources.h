// Resource identifiers of zel-setup.exe, shared by the resource script and the code (plain defines:
// the resource compiler reads this file too).
#pragma once

#define IDI_APP 1            // the program's icon: a clock face
#define IDI_REFRESH 101      // 16 x 16: two circular arrows (btnComRefresh)
#define IDI_DOCUMENT 102     // 16 x 16: a document page (btnSelectFirmware)
#define IDI_FLASH 103        // 24 x 24: a document with a pencil (btnDoFlash)
#define IDI_CANCEL 104       // 16 x 16: a red cross (btnCancel)
