/*
 * Hosts a Cairo-drawn editor in a Windows child window created inside a host-supplied parent, and
 * routes that window's messages to the editor's mouse, key, wheel, drop and paint handlers.
 * Redraws are driven by display ticks, which come either from a vblank thread that posts counter
 * values or from a timer. Each tick turns dirty point rectangles into invalidated pixel rectangles
 * and paints synchronously. Paint reads the update region back as point rectangles for Draw, and
 * EndFrame copies the backend's pixel buffer to the window. A native EDIT control handles text
 * entry: its messages only set mTextEntryState, and the next tick acts on that state. A
 * process-wide window count, guarded by a mutex, keeps the window class registered; OpenWindow
 * must run before the tick and paint path, and CloseWindow undoes its steps in reverse.
 */
#include "graphics/win/IGContextWin.h"

#include "core/IParam.h"
#include "graphics/IGEditorDelegate.h"
#include "graphics/win/WinApi.h"
#include "graphics/win/WinClipboard.h"
#include "graphics/win/WinDialogs.h"
#include "graphics/win/WinDragSource.h"
#include "graphics/win/WinDropTarget.h"
#include "graphics/win/WinFileList.h"
#include "graphics/win/WinFont.h"
#include "graphics/win/WinShell.h"
#include "graphics/win/WinText.h"
#include "graphics/win/WinVBlankThread.h"

#include <ole2.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

namespace ondrell::graphics {

namespace {

// The editor's window is a child of the host's window. WS_CLIPCHILDREN keeps its painting off the
// text field, which is its own child window.
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Multiline because EM_SETRECT, used below for vertical centring, takes effect only on multiline
// edit controls. The field's procedure swallows Enter, so no line break is ever added.
constexpr DWORD kTextFieldStyle =
  ES_MULTILINE | ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// A dropped path from WM_DROPFILES is read into this many UTF-16 units and kept to as many UTF-8 bytes.
constexpr size_t kDropPathUnits = 1024;
// Painting takes at most this many rectangles of a complex update region (the 32-byte header and 62 rectangles).
constexpr DWORD kRegionDataBytes = 1024;
// Whole RECTs that fit after the header: (1024 - 32) / 16 = 62.
constexpr DWORD kMaxRegionRects = (kRegionDataBytes - sizeof(RGNDATAHEADER)) / sizeof(RECT);
// Numbered menu item texts are cut to this many UTF-8 characters before '&' is doubled.
constexpr size_t kMenuItemMaxCharacters = 50;
// Menus this long never get column breaks.
constexpr int kMaxItemsForColumns = 160;

// Compilation stops if the header or RECT sizes change this count.
static_assert(kMaxRegionRects == 62);

// The process-wide count of open editor windows, which keeps the window class registered while it is above 0.
std::mutex& WindowClassLock()
{
  // A function-local static, so the mutex exists before any window opens, whatever order statics
  // are initialised in.
  static std::mutex lock;
  return lock;
}
// Guarded by WindowClassLock. OpenWindow raises it for each attempt with a usable parent, and
// CloseWindow or a failed creation lowers it again.
int gWindowCount = 0;

// System cursors by CursorType; any other type shows the arrow.
constexpr WORD kCursorIds[] = {
  32512, // Arrow: IDC_ARROW
  32513, // IBeam: IDC_IBEAM
  32514, // Wait: IDC_WAIT
  32515, // Cross: IDC_CROSS
  32516, // UpArrow: IDC_UPARROW
  32642, // SizeNWSE: IDC_SIZENWSE
  32643, // SizeNESW: IDC_SIZENESW
  32644, // SizeWE: IDC_SIZEWE
  32645, // SizeNS: IDC_SIZENS
  32646, // SizeAll: IDC_SIZEALL
  32648, // No: IDC_NO
  32649, // Hand: IDC_HAND
  32650, // AppStarting: IDC_APPSTARTING
  32651, // Help: IDC_HELP
};

// Finds the module that contains this code from the address of this very function. The reference
// count is left unchanged, so nothing has to be released. The handle serves as the instance for
// both the class and the window.
HMODULE ThisModule()
{
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Decides the default tick source in the constructor: vblank ticks on 6.2 or later, the timer
// otherwise.
bool IsWindows8OrLater()
{
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 2;
  version.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

// The high bit means the key was down when the message being handled was generated.
bool KeyDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

// Rounds outward so the pixel rectangle covers the whole point rectangle. For example, L 10.3 and
// R 20.1 at s 2 give left floor(20.6) = 20 and right ceil(40.2) = 41.
RECT PointsToPixels(const IRect& r, float s)
{
  return {static_cast<LONG>(std::floor(r.L * s)), static_cast<LONG>(std::floor(r.T * s)),
          static_cast<LONG>(std::ceil(r.R * s)), static_cast<LONG>(std::ceil(r.B * s))};
}

// Also rounds outward. For example, pixels 21..41 at s 2 give points floor(10.5) = 10 and
// ceil(20.5) = 21.
IRect PixelsToPoints(const RECT& r, float s)
{
  return {std::floor(static_cast<float>(r.left) / s), std::floor(static_cast<float>(r.top) / s),
          std::ceil(static_cast<float>(r.right) / s), std::ceil(static_cast<float>(r.bottom) / s)};
}

COLORREF ColourRef(const IColor& c)
{
  // Each channel is clamped to 0..255 before packing; alpha is dropped.
  const auto channel = [](int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); };
  return RGB(channel(c.R), channel(c.G), channel(c.B));
}

// A character of the system's ANSI code page (what ToAscii gives) as UTF-8.
std::string AnsiCharToUtf8(char c)
{
  // ASCII bytes are the same in UTF-8. Any other byte goes through the ANSI code page to a single
  // UTF-16 unit, and a failed conversion gives an empty string.
  if (static_cast<unsigned char>(c) < 0x80)
    return std::string(1, c);
  wchar_t wide = 0;
  if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1) != 1)
    return {};
  return WideToUtf8(std::wstring_view(&wide, 1));
}

// One menu level as the native menu numbers its items: identifiers first ... first + count - 1.
struct MenuRange
{
  IPopupMenu* menu;
  int first;
};

// Builds the menu depth-first. Each level reserves a block of count identifiers before it
// recurses, so a submenu's identifiers follow its parent's whole block. For example, a root of 3
// items whose item 1 opens 2 more gets 0..2, and the submenu gets 3..4. Identifiers of separators
// and submenu entries stay unused. Returns null when CreatePopupMenu fails; a submenu that fails
// is simply left out.
HMENU BuildNativeMenu(IPopupMenu& menu, int& counter, std::vector<MenuRange>& ranges)
{
  HMENU native = CreatePopupMenu();
  if (!native)
    return nullptr;
  // Reset so that a level nobody picked reads as "nothing chosen" afterwards.
  menu.SetChosenItemIdx(-1);
  const int first = counter;
  const int count = menu.NItems();
  counter += count;
  ranges.push_back({&menu, first});
  const int columnLength = menu.GetColumnLength();
  for (int i = 0; i < count; ++i)
  {
    const IPopupMenu::Item* item = menu.GetItem(i);
    if (item->GetIsSeparator())
    {
      AppendMenuW(native, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = Utf8ToWide(IGContextWin::MenuItemText(menu.GetPrefix(), i, item->GetText()));
    UINT flags = MF_STRING;
    // Starts a new column at every columnLength-th item after the first. For example, with a
    // columnLength of 10, items 10, 20 and so on get a break.
    if (count < kMaxItemsForColumns && columnLength > 0 && i > 0 && i % columnLength == 0)
      flags |= MF_MENUBARBREAK;
    if (item->GetFlags() & IPopupMenu::kGreyed)
      flags |= MF_GRAYED;
    if (item->GetFlags() & IPopupMenu::kDisabled)
      flags |= MF_DISABLED;
    if (item->GetFlags() & IPopupMenu::kChecked)
      flags |= MF_CHECKED;
    if (IPopupMenu* submenu = item->GetSubmenu())
    {
      if (HMENU nativeSubmenu = BuildNativeMenu(*submenu, counter, ranges))
        AppendMenuW(native, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(nativeSubmenu), text.c_str());
    }
    else
    {
      // A leaf's identifier is first + i; CreatePlatformPopupMenu maps it back through ranges.
      AppendMenuW(native, flags, static_cast<UINT_PTR>(first + i), text.c_str());
    }
  }
  return native;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------------------

IGContextWin::IGContextWin(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
  : IGContextCairo(dlg, w, h, fps, scale), mModule(ThisModule()), mVBlankMode(IsWindows8OrLater())
{
}

// The text field goes first, because its procedure reaches this object through the window.
// Resetting mLifetime expires the weak pointer that HandleKey holds while it forwards a key, so a
// forward still in progress returns without touching members.
IGContextWin::~IGContextWin()
{
  CloseTextField();
  CloseWindow();
  // Controls laid out without a window go while the cursor and capture can still be reset here.
  RemoveAllControls();
  mLifetime.reset();
}

// Read only in OnCreate, so it affects the next window that is created.
void IGContextWin::SetTickSource(bool vblankMode, std::wstring library)
{
  mVBlankMode = vblankMode;
  mVBlankLibrary = std::move(library);
}

// ---- Scale -----------------------------------------------------------------------------------------------

float IGContextWin::DensityFromDpi(unsigned dpi)
{
  // GetDpiForWindow gives 0 for an invalid window; that is treated as 96 dpi. Other values become
  // whole multiples: 144 dpi gives round(1.5) = 2, and 120 dpi gives 1.
  if (dpi == 96 || dpi == 0)
    return 1.f;
  // Halves away from zero; a resolution below 48 dpi would round to 0.
  return std::max(1.f, std::round(static_cast<float>(dpi) / 96.f));
}

// Windows that lack GetDpiForWindow, or a null window, give a density of 1.
float IGContextWin::WindowPixelDensity(HWND window)
{
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once per load of this module. user32 is one of its imports, so it stays loaded without a reference
  // of its own, which an unload of this module would leave behind.
  static const GetDpiForWindowFn getDpi = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<GetDpiForWindowFn>(
                      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                  : nullptr;
  }();
  if (!getDpi || !window)
    return 1.f;
  return DensityFromDpi(getDpi(window));
}

// ---- Opening and closing ---------------------------------------------------------------------------------

void* IGContextWin::OpenWindow(void* parentHandle)
{
  HWND parent = static_cast<HWND>(parentHandle);
  // Not a window (null, destroyed or made up): no child window can live in it.
  const bool parentUsable = parent && IsWindow(parent);

  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  // Set only when an earlier window still exists with a parent. The reopened window then takes its
  // old size and position.
  bool keepGeometry = false;
  if (mWindow)
  {
    if (WindowUsable())
    {
      RECT windowRect{};
      HWND oldParent = GetParent(mWindow);
      if (oldParent && GetWindowRect(mWindow, &windowRect))
      {
        keepGeometry = true;
        w = windowRect.right - windowRect.left;
        h = windowRect.bottom - windowRect.top;
        // In the parent's client coordinates, where the new window is placed (a framed parent's window
        // rectangle starts at its frame).
        MapWindowPoints(HWND_DESKTOP, oldParent, reinterpret_cast<POINT*>(&windowRect), 2);
        x = windowRect.left;
        y = windowRect.top;
      }
    }
    // Called only after the old geometry has been read, because it destroys the window.
    CloseWindow();
  }

  mParent = parent;
  const float density = parentUsable ? WindowPixelDensity(parent) : 1.f;
  const int d = static_cast<int>(density);
  if (!keepGeometry)
  {
    // The draw scale is applied and truncated before the density multiplies the result. For
    // example, 400 points at a draw scale of 1.5 and density 2 give 2 × 600 = 1200 pixels.
    w = d * static_cast<int>(static_cast<float>(Width()) * mDrawScale);
    h = d * static_cast<int>(static_cast<float>(Height()) * mDrawScale);
  }

  // Without a usable parent, no window is made and the count stays as it was. Layout and
  // OnEditorOpened still run, and GetWindow returns null.
  if (parentUsable)
  {
    {
      std::lock_guard<std::mutex> lock(WindowClassLock());
      // Only the first window registers the class; the count keeps it registered for the windows
      // that follow.
      if (gWindowCount == 0)
      {
        WNDCLASSW windowClass{};
        windowClass.style = CS_DBLCLKS | CS_OWNDC;
        windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(&WndProc);
        windowClass.hInstance = mModule;
        windowClass.lpszClassName = kWindowClassName;
        // A registration left behind by an earlier copy of this module is used as it is.
        RegisterClassW(&windowClass);
      }
      ++gWindowCount;
    }
    // Cleared for the new window. WM_NCDESTROY sets it when Windows destroys mWindow without
    // CloseWindow.
    mWindowGone = false;
    // Passing this as the creation parameter lets WndProc hand it to OnCreate during WM_CREATE,
    // before CreateWindowExW returns and before mWindow is assigned.
    mWindow = CreateWindowExW(0, kWindowClassName, kWindowTitle, kWindowStyle, x, y, w, h, parent, nullptr, mModule,
                              this);
    // RegisterDragDrop needs OLE on this thread. Each successful OleInitialize is matched by the
    // OleUninitialize in ReleaseWindowResources.
    if (mWindow && SUCCEEDED(OleInitialize(nullptr)))
    {
      mOleInitialized = true;
      // If allocation fails, drop registration is skipped rather than throwing.
      if (auto* target = new (std::nothrow) IGContextWinFileDropTarget(mWindow, this))
      {
        mDropTargetRegistered = SUCCEEDED(RegisterDragDrop(mWindow, target));
        // The registration holds the target from here on.
        target->Release();
      }
    }
  }

  // mAppliedDensity records the density used here, so OnDisplayTick rescales only when the
  // window's DPI later differs from it.
  DrawResize();
  mAppliedDensity = static_cast<float>(d);
  SetScreenScale(static_cast<float>(d));
  GetDelegate()->LayoutUI(this);
  if (!mWindow)
  {
    // Creation failed: this undoes the count raised above. If the parent was unusable, the count
    // was never raised.
    if (parentUsable)
    {
      std::lock_guard<std::mutex> lock(WindowClassLock());
      if (--gWindowCount == 0)
        UnregisterClassW(kWindowClassName, mModule);
    }
  }
  else
  {
    // Makes the first tick paint every control.
    SetAllControlsDirty();
  }
  GetDelegate()->OnEditorOpened();
  return GetWindow();
}

void IGContextWin::OnCreate(HWND hwnd)
{
  // From here on, WndProc routes this window's messages to the object; before this, they go to
  // DefWindowProcW.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (mVBlankMode)
  {
    // The thread posts kTickMessage with its counter value. It is kept only if it started.
    auto thread = std::make_unique<WinVBlankThread>(hwnd, mVBlankLibrary.c_str());
    if (thread->Started())
      mVBlankThread = std::move(thread);
  }
  // Also when the thread could not be started: the timer keeps the editor drawing.
  if (!mVBlankThread)
    mTimerRunning = SetTimer(hwnd, kDisplayTimerId, static_cast<UINT>(DisplayTickPeriodMs(FPS())), nullptr) != 0;
  SetFocus(hwnd);
  // Enables WM_DROPFILES alongside the OLE drop target.
  DragAcceptFiles(hwnd, TRUE);
}

// Runs from both CloseWindow and WM_DESTROY, so it may run twice for one window; every step checks
// or resets its own flag, which makes the second run do nothing. mNextAllowedTick is zeroed so the
// next thread starts without a throttle.
void IGContextWin::ReleaseWindowResources()
{
  mVBlankThread.reset();
  mNextAllowedTick = 0;
  if (mTimerRunning)
  {
    KillTimer(mWindow, kDisplayTimerId);
    mTimerRunning = false;
  }
  CloseTextField();
  // Revoked before OleUninitialize, while OLE is still initialised on this thread.
  if (mDropTargetRegistered)
    RevokeDragDrop(mWindow);
  if (mOleInitialized)
    OleUninitialize();
  mDropTargetRegistered = false;
  mOleInitialized = false;
}

void IGContextWin::CloseWindow()
{
  if (!mWindow)
    return;
  // If the window was already destroyed, WM_DESTROY has released its resources and the handle is
  // no longer valid.
  if (!mWindowGone)
    ReleaseWindowResources();
  RemoveAllControls();
  if (!mWindowGone)
    DestroyWindow(mWindow);
  mWindow = nullptr;
  mWindowGone = false;
  mTabletInput = false;
  mCursorLock = false;
  std::lock_guard<std::mutex> lock(WindowClassLock());
  // The > 0 test keeps the count from dropping below zero. The last window unregisters the class.
  if (gWindowCount > 0 && --gWindowCount == 0)
    UnregisterClassW(kWindowClassName, mModule);
}

void* IGContextWin::GetWindow()
{
  return WindowUsable() ? mWindow : nullptr;
}

// ---- Window procedure ------------------------------------------------------------------------------------

intptr_t IGContextWin::WndProc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  // One static procedure serves every window of the class. The owning object comes from
  // GWLP_USERDATA, which OnCreate fills.
  auto* self = reinterpret_cast<IGContextWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_CREATE)
  {
    // Only the creation itself: a WM_CREATE sent to a window that is set up already changes nothing.
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // A WM_CREATE reaches OnCreate only for a window that has no object attached yet.
    if (!self && create && create->lpCreateParams)
      static_cast<IGContextWin*>(create->lpCreateParams)->OnCreate(hwnd);
    return 0;
  }
  if (!self)
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY)
  {
    // WM_NCDESTROY is the window's last message. Clearing the pointer sends any later message to
    // DefWindowProcW, and mWindowGone tells CloseWindow not to release or destroy it again.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (hwnd == self->mWindow)
      self->mWindowGone = true;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  // A window that still points at this object but is not its current window gets default handling
  // only.
  if (hwnd != self->mWindow)
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HandleMessage(msg, wParam, lParam);
}

intptr_t IGContextWin::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  HWND window = mWindow;
  if (msg == WM_DESTROY)
  {
    // Destroyed with the host's window before the editor was closed: nothing may tick or wait for drops any more.
    ReleaseWindowResources();
    return 0;
  }
  if (msg == WM_CTLCOLOREDIT)
  {
    // Only the editor's own text field is coloured; any other edit control gets default colours.
    if (!mTextField || reinterpret_cast<HWND>(lParam) != mTextField || !wParam)
      return DefWindowProcW(window, msg, wParam, lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    const COLORREF background = ColourRef(mTextEntryStyle.textEntryBGColor);
    SetBkColor(dc, background);
    SetTextColor(dc, ColourRef(mTextEntryStyle.textEntryFGColor));
    SetBkMode(dc, OPAQUE);
    SetDCBrushColor(dc, background);
    // The stock DC brush takes its colour from SetDCBrushColor, so no brush needs to be created or
    // freed.
    return reinterpret_cast<intptr_t>(GetStockObject(DC_BRUSH));
  }
  if (mTextField && mTextEntryState == kTextFocused)
  {
    // The field has the keyboard: the editor neither draws nor takes input until the field gives it up.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN)
    {
      mTextEntryState = kTextCancel;
      return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
  }
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSEHOVER || msg == WM_MOUSELEAVE)
  {
    // Pen and touch input mark their mouse messages through the extra info. For such input the
    // pointer is never locked, and moves, presses and double clicks are ignored below.
    mTabletInput = (static_cast<uintptr_t>(GetMessageExtraInfo()) & kPenSignatureMask) == kPenSignature;
    if (mTabletInput)
      mCursorLock = false;
  }

  switch (msg)
  {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    // The background is not erased; every pixel comes from the frame that EndFrame copies.
    case WM_ERASEBKGND:
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CLOSE:
      // Goes through CloseWindow so the tick source, OLE, controls and class count are all
      // released along with the window.
      CloseWindow();
      return 0;
    case WM_SETCURSOR:
      // Answered on every WM_SETCURSOR from the current cursor type. Returning without
      // DefWindowProcW keeps the parent from choosing the cursor.
      SetMouseCursor(GetCursorType());
      return 0;
    case WM_GETDLGCODE:
      // Keeps a host dialog from taking Tab, Enter or arrow keys meant for the editor.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_KEYUP:
      return HandleKey(msg, wParam, lParam);
    case WM_TIMER:
      // Timer ticks pass 0; only vblank ticks are checked against the thread's counter.
      if (wParam == kDisplayTimerId)
        OnDisplayTick(0);
      return 0;
    case WinVBlankThread::kTickMessage:
      OnDisplayTick(static_cast<uint32_t>(wParam));
      return 0;
    case WM_MOUSEMOVE:
      if (!mTabletInput)
        HandleMouseMove(wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (mTabletInput)
        return 0;
      // A press on the editor while an unfocused field is open commits the entry at the next tick.
      if (mTextField)
      {
        mTextEntryState = kTextCommit;
        return 0;
      }
      SetFocus(window);
      // With the capture, drag moves keep arriving outside the window; HandleMouseMove drags only
      // while this window holds it.
      SetCapture(window);
      OnMouseDown({Sample(lParam, wParam)});
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // The middle button's release too: the press captured the pointer and must not leave a control holding it.
      ReleaseCapture();
      OnMouseUp({Sample(lParam, wParam)});
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    {
      if (mTabletInput)
        return 0;
      const IMouseInfo sample = Sample(lParam, wParam);
      // The capture is taken only if a control accepted the double click.
      if (OnMouseDblClick(sample.x, sample.y, sample.ms))
        SetCapture(window);
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (mTextField)
        mTextEntryState = kTextCancel;
      else
        HandleWheel(wParam, lParam);
      return 0;
    case WM_DROPFILES:
      HandleDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseOut();
      return 0;
    default:
      return DefWindowProcW(window, msg, wParam, lParam);
  }
}

IMouseInfo IGContextWin::Sample(intptr_t lParam, uintptr_t wParam)
{
  // Turns client pixels into points. For example, x 300 at a backing scale of 2 gives 150.
  const float s = GetBackingPixelScale();
  IMouseInfo info;
  // GET_X_LPARAM keeps the sign, so positions left of or above the window stay negative.
  info.x = static_cast<float>(GET_X_LPARAM(lParam)) / s;
  info.y = static_cast<float>(GET_Y_LPARAM(lParam)) / s;
  // Every sample updates the last position, and drag deltas are measured from it.
  mLastX = info.x;
  mLastY = info.y;
  info.ms.L = (wParam & MK_LBUTTON) != 0;
  info.ms.R = (wParam & MK_RBUTTON) != 0;
  info.ms.S = (wParam & MK_SHIFT) != 0;
  info.ms.C = (wParam & MK_CONTROL) != 0;
  // The message's flags carry no Alt state, so the key state is read instead.
  info.ms.A = KeyDown(VK_MENU);
  return info;
}

void IGContextWin::HandleMouseMove(uintptr_t wParam, intptr_t lParam)
{
  // With no left or right button held, the move is a hover. Leave tracking is requested only when
  // a control accepted the hover, so WM_MOUSELEAVE comes only then.
  if (!(wParam & (MK_LBUTTON | MK_RBUTTON)))
  {
    const IMouseInfo sample = Sample(lParam, wParam);
    if (OnMouseOver(sample.x, sample.y, sample.ms))
    {
      TRACKMOUSEEVENT track{};
      track.cbSize = sizeof(track);
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = mWindow;
      track.dwHoverTime = HOVER_DEFAULT;
      TrackMouseEvent(&track);
    }
    return;
  }
  // Drags only while this window holds the capture and no control is in text entry.
  if (GetCapture() != mWindow || GetControlInTextEntry())
    return;
  const float oldX = mLastX;
  const float oldY = mLastY;
  IMouseInfo sample = Sample(lParam, wParam);
  // Measured from the previous sample: a move from x 100 to 103 gives dX 3. Moves with no change
  // are dropped.
  sample.dX = sample.x - oldX;
  sample.dY = sample.y - oldY;
  if (sample.dX == 0.f && sample.dY == 0.f)
    return;
  OnMouseDrag({sample});
  if (mCursorLock)
  {
    // A hidden, locked pointer stays where it disappeared.
    const float hiddenX = mHiddenAtX;
    const float hiddenY = mHiddenAtY;
    // MoveMouseCursor stores the rounded position it reached, so the exact hidden point is put
    // back afterwards. For example, a pointer hidden at 50.25 at s 2 goes to lround(100.5) = 101
    // px, and mLastX becomes 50.5 while mHiddenAtX stays 50.25.
    MoveMouseCursor(hiddenX, hiddenY);
    mHiddenAtX = hiddenX;
    mHiddenAtY = hiddenY;
  }
}

void IGContextWin::HandleWheel(uintptr_t wParam, intptr_t lParam)
{
  // The message carries screen coordinates.
  IMouseInfo sample = Sample(lParam, wParam);
  RECT r{};
  GetWindowRect(mWindow, &r);
  const float s = GetBackingPixelScale();
  // Sample divided screen pixels as if they were client pixels, so the window's corner is
  // subtracted in points. For example, screen x 1300 with the window's left at 1000 and s 2 gives
  // 650 - 500 = 150.
  sample.x -= static_cast<float>(r.left) / s;
  sample.y -= static_cast<float>(r.top) / s;
  // The pointer position is kept in the window's points, as every other sample leaves it.
  mLastX = sample.x;
  mLastY = sample.y;
  // Integer division: a delta of 240 gives 2 notches, and any delta below 120 gives 0.
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  OnMouseWheel(sample.x, sample.y, sample.ms, static_cast<float>(notches));
}

intptr_t IGContextWin::HandleKey(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  HWND window = mWindow;
  POINT p{};
  // Key messages carry no pointer position, so the current cursor position is read instead.
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  const float s = GetBackingPixelScale();
  BYTE state[256] = {};
  GetKeyboardState(state);
  WORD character = 0;
  // The scan code comes from bits 16..23 of lParam. ToAscii gives 0 for no character, 1 for one, 2
  // for a dead key combined with a character, and below 0 for a dead key alone; only the first two
  // reach the editor.
  const int n = ToAscii(static_cast<UINT>(wParam), static_cast<UINT>((lParam >> 16) & 0xFF), state, &character, 0);
  if (n == 0 || n == 1)
  {
    const std::string text = n == 1 ? AnsiCharToUtf8(static_cast<char>(character & 0xFF)) : std::string();
    const IKeyPress key(text.c_str(), static_cast<int>(wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL),
                        KeyDown(VK_MENU));
    const float x = static_cast<float>(p.x) / s;
    const float y = static_cast<float>(p.y) / s;
    if (msg == WM_KEYDOWN ? OnKeyDown(x, y, key) : OnKeyUp(x, y, key))
      return 0;
  }
  // Not handled (or a dead key that gave two characters): the host's window gets the key as it came.
  HWND root = GetAncestor(window, GA_ROOT);
  // mForwardingKey stops recursion if the root window sends the key back to this window.
  if (root && root != window && !mForwardingKey)
  {
    const std::weak_ptr<char> alive = mLifetime;
    mForwardingKey = true;
    SendMessageW(root, msg, wParam, lParam);
    // The host may have closed the editor in answer to the key.
    if (alive.expired())
      return 0;
    mForwardingKey = false;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

// ---- Display tick and painting -------------------------------------------------------------------------------

void IGContextWin::OnDisplayTick(uint32_t n)
{
  if (!WindowUsable())
    return;
  if (mVBlankThread)
  {
    const uint32_t c = mVBlankThread->Counter();
    // The signed difference works across counter wrap-around: a limit of 0xFFFFFFFE and a counter
    // of 2 give 4, which is allowed, while a limit of 6 and a counter of 5 give -1, which is
    // skipped. A limit of 0 means no limit.
    if (mNextAllowedTick != 0 && static_cast<int32_t>(c - mNextAllowedTick) < 0)
      return;
    mNextAllowedTick = 0;
    // A tick that waited in the queue while newer ones were posted.
    if (n != c)
      return;
  }

  if (mTextField)
  {
    // Field messages only set the state; this is where it is acted on. A Focused or Redrawn state
    // spends the tick returning to idle, so drawing resumes on the next tick.
    switch (mTextEntryState)
    {
      case kTextCancel:
        CloseTextField();
        ClearTextEntryTarget();
        mTextEntryState = kTextIdle;
        return;
      case kTextCommit:
        CommitTextField();
        return;
      case kTextFocused:
      case kTextRedrawn:
        mTextEntryState = kTextIdle;
        return;
      default:
        break;
    }
  }

  // Checked only while no window of this thread holds the capture, so the scale never changes in
  // the middle of a drag.
  if (GetCapture() == nullptr)
  {
    // Compared with the density applied last, so a scale the host set stays until the display really changes.
    const float d = WindowPixelDensity(mWindow);
    if (d != mAppliedDensity)
    {
      mAppliedDensity = d;
      SetScreenScale(d);
    }
  }

  IRectList rects;
  if (!IsDirty(rects))
    return;
  // The dirty rectangles were collected first, so the controls can be marked clean before
  // painting.
  SetAllControlsClean();
  const float s = GetBackingPixelScale();
  for (int i = 0; i < rects.Size(); ++i)
  {
    const RECT r = PointsToPixels(rects.Get(i), s);
    InvalidateRect(mWindow, &r, FALSE);
  }
  if (mTextField)
  {
    const RECT field = PointsToPixels(mTextEntryRect, s);
    // Keeps the field's area out of the update region so the editor does not paint over the native
    // field.
    ValidateRect(mWindow, &field);
    // UpdateWindow paints synchronously through WM_PAINT and Paint.
    UpdateWindow(mWindow);
    mTextEntryState = kTextRedrawn;
    return;
  }
  UpdateWindow(mWindow);
  // A frame that took longer than one blank: the next tick that may draw is the one after the next.
  if (mVBlankThread && mVBlankThread->Counter() != n)
    mNextAllowedTick = mVBlankThread->Counter() + 1;
}

void IGContextWin::Paint()
{
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // The region is read without erasing. A failed region allocation is handled as an error, and
  // nothing is drawn.
  const int type = region ? GetUpdateRgn(mWindow, region, FALSE) : ERROR;
  if (type == SIMPLEREGION || type == COMPLEXREGION)
  {
    const float s = GetBackingPixelScale();
    IRectList rects;
    bool listed = false;
    if (type == COMPLEXREGION)
    {
      alignas(RGNDATA) unsigned char buffer[kRegionDataBytes];
      auto* data = reinterpret_cast<RGNDATA*>(buffer);
      // If the data cannot be read, the region's bounding box is drawn instead.
      if (GetRegionData(region, kRegionDataBytes, data) != 0)
      {
        const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
        const DWORD count = std::min(data->rdh.nCount, kMaxRegionRects);
        for (DWORD i = 0; i < count; ++i)
          rects.Add(PixelsToPoints(r[i], s));
        listed = true;
      }
    }
    if (!listed)
    {
      RECT box{};
      GetRgnBox(region, &box);
      rects.Add(PixelsToPoints(box, s));
    }
    Draw(rects);
  }
  // The whole window is validated even when the region was empty or unreadable, so WM_PAINT is not
  // sent again for it.
  ValidateRect(mWindow, nullptr);
  if (region)
    DeleteObject(region);
}

void IGContextWin::EndFrame()
{
  IGContextCairo::EndFrame();
  if (!WindowUsable() || !GetPixels())
    return;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(mWindow, &paint);
  if (!dc)
    return;
  // The copy is clamped to both the backend's pixel size and the window's pixel size, so neither
  // one is overrun.
  const int w = std::min(GetPixelWidth(), static_cast<int>(WindowPixels(Width())));
  const int h = std::min(GetPixelHeight(), static_cast<int>(WindowPixels(Height())));
  // The buffer starts with the bitmap header the backend keeps in front of its pixels.
  const auto* header = reinterpret_cast<const BITMAPINFO*>(GetPixelBuffer().data());
  StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, GetPixels(), header, DIB_RGB_COLORS, SRCCOPY);
  EndPaint(mWindow, &paint);
}

float IGContextWin::WindowPixels(int points) const
{
  // Points times the draw scale are truncated, then multiplied by the screen scale. For example,
  // 401 points at a draw scale of 1.5 and screen scale 2 give trunc(601.5) × 2 = 1202.
  return static_cast<float>(static_cast<int>(static_cast<float>(points) * mDrawScale)) * mScreenScale;
}

void IGContextWin::InvalidateWholeWindow()
{
  if (!WindowUsable())
    return;
  const RECT r{0, 0, static_cast<LONG>(WindowPixels(Width())), static_cast<LONG>(WindowPixels(Height()))};
  InvalidateRect(mWindow, &r, FALSE);
}

// Resizes the window to the editor's pixel size. Unless the host resized first, the parent and
// grandparent grow by the same difference: a window 800 wide whose editor now needs 1000 gives dw
// 200, so a parent 820 wide becomes 1020.
void IGContextWin::PlatformResize(bool parentHasResized)
{
  if (!WindowUsable())
    return;
  RECT r{};
  if (!GetWindowRect(mWindow, &r))
    return;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int dw = static_cast<int>(WindowPixels(Width()) - static_cast<float>(w));
  const int dh = static_cast<int>(WindowPixels(Height()) - static_cast<float>(h));

  const auto isChild = [](HWND window) {
    // MDI children and top-level windows are never resized here.
    return (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_MDICHILD);
  };
  HWND parent = nullptr;
  HWND grandparent = nullptr;
  RECT parentRect{};
  RECT grandparentRect{};
  // The parent's and grandparent's rectangles are read before this window changes size.
  if (isChild(mWindow))
  {
    parent = GetParent(mWindow);
    if (parent && !GetWindowRect(parent, &parentRect))
      parent = nullptr;
    if (parent && isChild(parent))
    {
      grandparent = GetParent(parent);
      if (grandparent && !GetWindowRect(grandparent, &grandparentRect))
        grandparent = nullptr;
    }
  }
  if (dw == 0 && dh == 0)
    return;
  constexpr UINT flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE;
  SetWindowPos(mWindow, nullptr, 0, 0, w + dw, h + dh, flags);
  if (parentHasResized)
    return;
  const auto grow = [dw, dh](HWND window, const RECT& rect) {
    SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left + dw, rect.bottom - rect.top + dh, flags);
  };
  if (parent)
    grow(parent, parentRect);
  if (grandparent)
    grow(grandparent, grandparentRect);
}

// ---- Pointer and cursor ------------------------------------------------------------------------------------

void IGContextWin::GetMouseLocation(float& x, float& y) const
{
  // The last sample stands in whenever the current cursor position cannot be read.
  x = mLastX;
  y = mLastY;
  POINT p{};
  if (!WindowUsable() || !GetCursorPos(&p) || !ScreenToClient(mWindow, &p))
    return;
  const float s = GetBackingPixelScale();
  x = static_cast<float>(p.x) / s;
  y = static_cast<float>(p.y) / s;
}

void IGContextWin::HideMouseCursor(bool hide, bool lock)
{
  // ShowCursor keeps a display count, so each state change calls it just once, which keeps the
  // calls paired.
  if (hide == mCursorHidden)
    return;
  if (hide)
  {
    mHiddenAtX = mLastX;
    mHiddenAtY = mLastY;
    ShowCursor(FALSE);
    mCursorHidden = true;
    mCursorLock = lock && !mTabletInput;
  }
  else
  {
    if (mCursorLock)
      MoveMouseCursor(mHiddenAtX, mHiddenAtY);
    ShowCursor(TRUE);
    mCursorHidden = false;
    mCursorLock = false;
  }
}

void IGContextWin::MoveMouseCursor(float x, float y)
{
  if (mTabletInput || !WindowUsable())
    return;
  const float s = GetBackingPixelScale();
  // std::lround rounds halves away from zero.
  POINT p{static_cast<LONG>(std::lround(s * x)), static_cast<LONG>(std::lround(s * y))};
  ClientToScreen(mWindow, &p);
  if (!SetCursorPos(p.x, p.y))
    return;
  // The position is read back because Windows may clip it, and what was actually reached becomes
  // the last and hidden position.
  if (!GetCursorPos(&p) || !ScreenToClient(mWindow, &p))
    return;
  mLastX = mHiddenAtX = static_cast<float>(p.x) / s;
  mLastY = mHiddenAtY = static_cast<float>(p.y) / s;
}

CursorType IGContextWin::SetMouseCursor(CursorType type)
{
  const int index = static_cast<int>(type);
  // A type outside the table shows the arrow.
  const WORD id = index >= 0 && index < static_cast<int>(std::size(kCursorIds)) ? kCursorIds[index] : kCursorIds[0];
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(id)));
  return IGContext::SetMouseCursor(type);
}

// Called before modal dialogs and after the outgoing drag, both of which take the mouse away from
// the editor.
void IGContextWin::ReleaseCaptureAndShowCursor()
{
  ReleaseMouseCapture();
  if (mCursorHidden)
    HideMouseCursor(false, false);
}

// ---- Text field ------------------------------------------------------------------------------------------

void IGContextWin::CreatePlatformTextEntry(int paramIdx, const IText& text, const IRect& bounds, int length,
                                           const char* str)
{
  // Only one field exists at a time; any further request is ignored while it is open.
  if (mTextField)
    return;
  if (!WindowUsable())
  {
    // No field can be shown: the entry ends at once, as if cancelled, so the editor does not wait for it.
    ClearTextEntryTarget();
    return;
  }
  const float s = GetBackingPixelScale();
  DWORD style = kTextFieldStyle;
  switch (text.align)
  {
    case EAlign::Near: style |= ES_LEFT; break;
    case EAlign::Far: style |= ES_RIGHT; break;
    default: style |= ES_CENTER; break;
  }
  const float l = s * bounds.L;
  const float t = s * bounds.T;
  const float r = s * bounds.R;
  const float b = s * bounds.B;
  const std::wstring initial = Utf8ToWide(str ? str : "");
  // One pixel is added so the right and bottom edges are included. For example, L 10 and R 60 at s
  // 2 give x 20 and width 101.
  mTextField = CreateWindowExW(0, L"EDIT", initial.c_str(), style, static_cast<int>(l), static_cast<int>(t),
                               static_cast<int>(r - l + 1.f), static_cast<int>(b - t + 1.f), mWindow,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextFieldId)), mModule, nullptr);
  if (!mTextField)
  {
    ClearTextEntryTarget();
    return;
  }

  // The native font kept for the style's font (Roboto-Regular for this editor, cached when it was loaded); for a
  // font that has none, the system's font for dialogs.
  LOGFONTW description{};
  bool described = false;
  {
    SharedCache<NativeFont>& cache = NativeFontCache();
    const auto lock = cache.Acquire();
    if (const NativeFont* font = cache.Find(text.font, 1.0))
      described = GetObjectW(font->Get(), sizeof(description), &description) == sizeof(description);
  }
  if (!described)
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
  description.lfHeight = static_cast<LONG>(s * text.size);
  mTextFieldFont = CreateFontIndirectW(&description);

  const IGEditorDelegate* delegate = GetDelegate();
  // An out-of-range index gives no parameter, and then no characters are filtered.
  mTextEntryParam = paramIdx >= 0 && paramIdx < delegate->NParams() ? delegate->GetParam(paramIdx) : nullptr;
  mTextEntryStyle = text;
  mTextEntryRect = bounds;

  // A length of 0 or below is sent as 0, which the edit control takes as its largest limit.
  SendMessageW(mTextField, EM_LIMITTEXT, static_cast<WPARAM>(std::max(length, 0)), 0);
  if (mTextFieldFont)
    SendMessageW(mTextField, WM_SETFONT, reinterpret_cast<WPARAM>(mTextFieldFont), 0);
  // Selects all of the text so that typing replaces it.
  SendMessageW(mTextField, EM_SETSEL, 0, -1);
  if (text.vAlign == EVAlign::Middle)
  {
    const float wf = r - l;
    const float hf = b - t;
    // Centres the formatting rectangle vertically. For example, a field 40 px high at s 2 with
    // text size 14 gets a top of (40 - 28) / 2 = 6.
    RECT inner{0, static_cast<LONG>((hf - s * text.size) / 2.f), static_cast<LONG>(wf) + 1,
               static_cast<LONG>(hf) + 1};
    SendMessageW(mTextField, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&inner));
  }
  // Focus first, so the field's own procedure sees the focus arrive and the state stays as it is.
  SetFocus(mTextField);
  // The previous procedure is kept so messages can be forwarded to it and CloseTextField can put
  // it back.
  mTextFieldPreviousProc =
    SetWindowLongPtrW(mTextField, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextFieldProc));
}

intptr_t IGContextWin::TextFieldProc(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  HWND parent = GetParent(hwnd);
  // The owning object is found through the parent's user data; only the current field is handled.
  auto* self = parent ? reinterpret_cast<IGContextWin*>(GetWindowLongPtrW(parent, GWLP_USERDATA)) : nullptr;
  if (!self || hwnd != self->mTextField)
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HandleTextFieldMessage(msg, wParam, lParam);
}

intptr_t IGContextWin::HandleTextFieldMessage(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  const auto previous = reinterpret_cast<WNDPROC>(mTextFieldPreviousProc);
  HWND field = mTextField;
  switch (msg)
  {
    case WM_SETFOCUS:
      // While the field is focused, HandleMessage passes the editor's messages on unhandled.
      // Losing the focus commits at the next tick.
      mTextEntryState = kTextFocused;
      break;
    case WM_KILLFOCUS:
      mTextEntryState = kTextCommit;
      break;
    case WM_GETDLGCODE:
    {
      LRESULT code = CallWindowProcW(previous, field, msg, wParam, lParam);
      const auto* asked = reinterpret_cast<const MSG*>(lParam);
      if (asked && asked->message == WM_KEYDOWN && asked->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN)
      {
        mTextEntryState = kTextCommit;
        return 0;
      }
      if (wParam == VK_ESCAPE)
      {
        mTextEntryState = kTextCancel;
        return 0;
      }
      break;
    case WM_CHAR:
    {
      // Enter and Escape end the entry; their characters must not become part of the text.
      if (wParam == '\r' || wParam == '\n' || wParam == 0x1B)
        return 0;
      // Backspace always passes. Bool, Int and Enum parameters accept digits and signs; Double
      // parameters also accept '.'. For example, typing 'e' into a Double field is dropped.
      if (mTextEntryParam && wParam != '\b')
      {
        const bool digitOrSign = (wParam >= '0' && wParam <= '9') || wParam == '+' || wParam == '-';
        switch (mTextEntryParam->GetKind())
        {
          case ParamKind::Bool:
          case ParamKind::Int:
          case ParamKind::Enum:
            if (!digitOrSign)
              return 0;
            break;
          case ParamKind::Double:
            if (!digitOrSign && wParam != '.')
              return 0;
            break;
          case ParamKind::None:
            break;
        }
      }
      break;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == 1)
      {
        mTextEntryState = kTextCommit;
        return 0;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(previous, field, msg, wParam, lParam);
}

void IGContextWin::CloseTextField()
{
  if (!mTextField)
    return;
  // The original procedure goes back first, so the focus loss and destruction messages no longer
  // reach HandleTextFieldMessage and cannot set a commit.
  SetWindowLongPtrW(mTextField, GWLP_WNDPROC, mTextFieldPreviousProc);
  DestroyWindow(mTextField);
  // The font is deleted only after the field that used it is gone.
  if (mTextFieldFont)
    DeleteObject(mTextFieldFont);
  mTextField = nullptr;
  mTextFieldFont = nullptr;
  mTextFieldPreviousProc = 0;
  mTextEntryParam = nullptr;
}

void IGContextWin::CommitTextField()
{
  wchar_t buffer[kTextFieldBufferUnits] = {};
  // WM_GETTEXT copies at most kTextFieldBufferUnits units including the terminator, so longer text
  // is cut.
  SendMessageW(mTextField, WM_GETTEXT, kTextFieldBufferUnits, reinterpret_cast<LPARAM>(buffer));
  const std::string text = WideBufferToUtf8(buffer, kTextFieldBufferUnits);
  // Closed before the text is committed, so a control may open another entry from its completion.
  CloseTextField();
  mTextEntryState = kTextIdle;
  CommitTextEntry(text.c_str());
}

// ---- Pop-up menu -------------------------------------------------------------------------------------------

std::string IGContextWin::MenuItemText(int prefix, int index, const std::string& text)
{
  std::string shown = text;
  // Prefixes 1..3 number items from 1 with that many digits: prefix 2, index 4 and "Saw" give "05:
  // Saw". Any other prefix leaves the text as it is.
  if (prefix >= 1 && prefix <= 3)
  {
    static constexpr const char* kFormats[] = {"%1d: %s", "%02d: %s", "%03d: %s"};
    const int n = std::snprintf(nullptr, 0, kFormats[prefix - 1], index + 1, text.c_str());
    if (n > 0)
    {
      shown.assign(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(shown.data(), shown.size(), kFormats[prefix - 1], index + 1, text.c_str());
      shown.resize(static_cast<size_t>(n));
    }
    // Whole characters: a UTF-8 sequence is never split.
    size_t characters = 0;
    size_t end = 0;
    while (end < shown.size() && characters < kMenuItemMaxCharacters)
    {
      ++end;
      // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so each pass of the loop takes one
      // lead byte and its continuation bytes.
      while (end < shown.size() && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80)
        ++end;
      ++characters;
    }
    shown.resize(end);
  }
  std::string escaped;
  escaped.reserve(shown.size());
  for (const char c : shown)
  {
    escaped += c;
    // A single '&' would mark a mnemonic, so it is doubled: "A & B" becomes "A && B". Doubling
    // happens after the cut, so the result can be longer than 50 characters.
    if (c == '&')
      escaped += '&';
  }
  return escaped;
}

IPopupMenu* IGContextWin::CreatePlatformPopupMenu(IPopupMenu& menu, const IRect& bounds, bool& isAsync)
{
  // The menu runs modally and its result is returned at once.
  isAsync = false;
  if (!WindowUsable())
  {
    menu.SetChosenItemIdx(-1);
    return nullptr;
  }
  int counter = 0;
  std::vector<MenuRange> ranges;
  HMENU native = BuildNativeMenu(menu, counter, ranges);
  IPopupMenu* result = nullptr;
  if (native)
  {
    const float s = GetBackingPixelScale();
    // The menu opens at the bottom-left corner of bounds, in screen pixels.
    POINT p{static_cast<LONG>(s * bounds.L), static_cast<LONG>(s * bounds.B)};
    ClientToScreen(mWindow, &p);
    if (TrackPopupMenu(native, 0, p.x, p.y, 0, mWindow, nullptr))
    {
      MSG msg{};
      // TrackPopupMenu posts the chosen command to the owner. It is taken straight from the queue,
      // and a notification code of 0 marks it as a menu command.
      if (PeekMessageA(&msg, mWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE) && HIWORD(msg.wParam) == 0)
      {
        const int id = LOWORD(msg.wParam);
        for (const MenuRange& range : ranges)
        {
          // Finds the level whose block holds the identifier. In the earlier example, identifier 4
          // falls in the submenu starting at 3, which makes item 1 the choice, and that level is
          // returned.
          if (range.first <= id && id < range.first + range.menu->NItems())
          {
            range.menu->SetChosenItemIdx(id - range.first);
            result = range.menu;
            break;
          }
        }
      }
    }
    DestroyMenu(native);
  }
  // If nothing was chosen, the result is null and every level keeps -1.
  InvalidateWholeWindow();
  return result;
}

// ---- Drops -------------------------------------------------------------------------------------------------

void IGContextWin::DropFiles(const std::vector<std::string>& paths, float x, float y)
{
  // One path goes to OnDrop and several go to OnDropMultiple; an empty list does nothing. The
  // pointers stay valid while paths lives.
  if (paths.size() == 1)
  {
    OnDrop(paths.front().c_str(), x, y);
  }
  else if (paths.size() > 1)
  {
    std::vector<const char*> list;
    list.reserve(paths.size());
    for (const std::string& path : paths)
      list.push_back(path.c_str());
    OnDropMultiple(list, x, y);
  }
}

void IGContextWin::HandleDropFiles(HDROP drop)
{
  // Only a block that can hold a file list is read; nothing else is freed either.
  if (!drop || GlobalSize(reinterpret_cast<HGLOBAL>(drop)) < kFileListHeaderBytes)
    return;
  const std::vector<std::string> paths = ReadDroppedFiles(drop, kDropPathUnits);
  POINT p{};
  // The point is in client pixels. DragFinish frees the drop handle, so the paths and point are
  // read before it, and only then are the handlers called.
  DragQueryPoint(drop, &p);
  const float s = GetBackingPixelScale();
  DragFinish(drop);
  DropFiles(paths, static_cast<float>(p.x) / s, static_cast<float>(p.y) / s);
}

// ---- Clipboard, drags, dialogs and links ---------------------------------------------------------------------

bool IGContextWin::GetTextFromClipboard(std::string& str)
{
  return ReadClipboardText(str);
}

bool IGContextWin::SetTextInClipboard(const char* str)
{
  // The clipboard owner is the host window last found by FindHostMainWindow.
  return WriteClipboardText(mHostMainWindow, str);
}

bool IGContextWin::SetFilePathInClipboard(const char* path)
{
  return WriteClipboardFilePath(mHostMainWindow, path);
}

bool IGContextWin::InitiateExternalFileDragDrop(const char* path)
{
  // The drag runs its own loop, so the capture is released and the cursor shown once it returns.
  const bool dragged = DragFileOut(path);
  ReleaseCaptureAndShowCursor();
  return dragged;
}

void IGContextWin::FindHostMainWindow()
{
  // A stored window is kept while it still exists. Otherwise the parent's top-level ancestor is
  // used and its class remembered for a later search by class.
  if (mHostMainWindow && IsWindow(mHostMainWindow))
    return;
  mHostMainWindow = nullptr;
  if (mParent && IsWindow(mParent))
  {
    mHostMainWindow = TopLevelAncestor(mParent);
    mHostMainWindowClass = WindowClassName(mHostMainWindow);
  }
  else if (!mHostMainWindowClass.empty())
  {
    // The host's main window went away (and may have come back): the same class of this process is looked for.
    mHostMainWindow = FindProcessWindowByClass(mHostMainWindowClass);
  }
}

int IGContextWin::ShowMessageBox(const char* str, const char* caption, int type, std::function<void(int)> completion)
{
  ReleaseCaptureAndShowCursor();
  FindHostMainWindow();
  // The box is modal, and the completion runs right after it returns with the same result.
  const int result = MessageBoxW(mHostMainWindow, Utf8ToWide(str ? str : "").c_str(),
                                 Utf8ToWide(caption ? caption : "").c_str(), static_cast<UINT>(type));
  if (completion)
    completion(result);
  return result;
}

void IGContextWin::PromptForFile(std::string& fileName, std::string& path, int action, const char* ext,
                                 std::function<void(const std::string&, const std::string&)> completion)
{
  // Without a window the file name is cleared and the completion is not called.
  if (!WindowUsable())
  {
    fileName.clear();
    return;
  }
  ChooseFile(mWindow, fileName, path, action, ext);
  if (completion)
    completion(fileName, path);
  ReleaseCaptureAndShowCursor();
}

void IGContextWin::PromptForDirectory(std::string& dir,
                                      std::function<void(const std::string&, const std::string&)> completion)
{
  // The folder chooser also runs without a window, with no owner.
  ChooseFolder(WindowUsable() ? mWindow : nullptr, dir);
  if (completion)
    completion(std::string(), dir);
  ReleaseCaptureAndShowCursor();
}

bool IGContextWin::PromptForColor(IColor& color, const char* str, std::function<void(const IColor&)> completion)
{
  ReleaseCaptureAndShowCursor();
  // Returns false when there is no window or no colour was chosen; the completion runs only after
  // a choice.
  if (!WindowUsable())
    return false;
  if (!ChooseColour(mWindow, color, str))
    return false;
  if (completion)
    completion(color);
  return true;
}

bool IGContextWin::OpenURL(const char* url, const char* msgWindowTitle, const char* confirmMsg,
                           const char* errMsgOnFailure)
{
  // With no usable window, the link opens with no owner window.
  return OpenLink(WindowUsable() ? mWindow : nullptr, url, msgWindowTitle, confirmMsg, errMsgOnFailure);
}

bool IGContextWin::RevealPathInExplorerOrFinder(const char* path, bool select)
{
  return ShowInFileBrowser(path, select);
}

} // namespace ondrell::graphics
