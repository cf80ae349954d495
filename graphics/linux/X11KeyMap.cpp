/*
 * Turns an X keysym into a virtual-key number with no state: letters, digits, keypad digits and
 * function keys are mapped by contiguous ranges, and the other keys by a table.
 */
#include "graphics/linux/X11KeyMap.h"

#include <X11/keysym.h>

namespace ondrell::graphics {

int VirtualKeyFromKeySym(unsigned long keysym)
{
  // Both cases of a letter give the same code, so Shift does not change the result: XK_c and XK_C
  // both give 'C' (0x43).
  if (keysym >= XK_a && keysym <= XK_z)
    return static_cast<int>(keysym - XK_a) + 'A';
  if (keysym >= XK_A && keysym <= XK_Z)
    return static_cast<int>(keysym - XK_A) + 'A';
  if (keysym >= XK_0 && keysym <= XK_9)
    return static_cast<int>(keysym - XK_0) + '0';
  // XK_KP_5 gives 0x60 + 5 = 0x65. Keypad keys that arrive as XK_KP_Left and similar keysyms are
  // handled in the table below, as the arrow and navigation keys.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
    return static_cast<int>(keysym - XK_KP_0) + 0x60;
  // F1 to F24 are contiguous keysyms, so XK_F3 gives 0x72 and XK_F24 gives 0x87.
  if (keysym >= XK_F1 && keysym <= XK_F24)
    return static_cast<int>(keysym - XK_F1) + 0x70;

  switch (keysym)
  {
    case XK_BackSpace: return 0x08;
    case XK_Tab: return 0x09;
    // Each keypad keysym listed here gets the same code as the main key it acts as.
    case XK_Clear:
    case XK_KP_Begin: return 0x0C;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R: return 0x10;
    case XK_Control_L:
    case XK_Control_R: return 0x11;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior:
    case XK_KP_Prior: return 0x21;
    case XK_Next:
    case XK_KP_Next: return 0x22;
    case XK_End:
    case XK_KP_End: return 0x23;
    case XK_Home:
    case XK_KP_Home: return 0x24;
    case XK_Left:
    case XK_KP_Left: return 0x25;
    case XK_Up:
    case XK_KP_Up: return 0x26;
    case XK_Right:
    case XK_KP_Right: return 0x27;
    case XK_Down:
    case XK_KP_Down: return 0x28;
    case XK_Select: return 0x29;
    case XK_Execute: return 0x2B;
    case XK_Print:
    case XK_Sys_Req: return 0x2C;
    case XK_Insert:
    case XK_KP_Insert: return 0x2D;
    case XK_Delete:
    case XK_KP_Delete: return 0x2E;
    case XK_Help: return 0x2F;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Separator: return 0x6C;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_semicolon: return 0xBA;
    // XK_plus shares the code of XK_equal, so the shifted and unshifted keysyms of that key give
    // one code.
    case XK_equal:
    case XK_plus: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    // A keysym not listed here and outside the ranges above gives 0, meaning it has no mapping.
    default: return 0;
  }
}

} // namespace ondrell::graphics
