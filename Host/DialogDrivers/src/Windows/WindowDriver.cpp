// Dialogs and alerts as real Win32 windows. The dialog model stays the truth: after every
// notification the window's controls are brought in line with it, and every user action arrives
// as input to a control (a button click message, a selection plus the parent's notification, a
// resize of the window), whose notification then reaches the model and its observers.
//
// One dialog unit is one pixel at 96 DPI. The host declares per-monitor DPI awareness in its
// manifest, so each window scales its layout, its fonts and its frame by its own DPI, and reads
// positions and sizes back in dialog units.
//
// The keyboard is the window system's dialog manager's: every message for the window on top goes
// through IsDialogMessage, which moves the focus with Tab and the arrows, turns Enter into a click
// of the default button (DM_GETDEFID) and Escape into IDCANCEL.
#include "DG/DialogWindow.hpp"
#include "DialogDrivers/DialogDrivers.hpp"
#include "PngFile.hpp"
#include "RS/RS.hpp"
#include "Triq/Utf.hpp"

#include <windows.h>

#include <functional>
#include <map>

namespace DG {

namespace {

constexpr LRESULT kDisabledEntry = 1; // pop-up entry data: the entry cannot be chosen
constexpr int kDroppedEntries = 8;    // entries the opened pop-up shows without scrolling
constexpr int kEntryHeight = 16;      // in dialog units
constexpr int kAlertButtonId = 10;    // alert button n has the control id 10 + n, apart from IDOK/IDCANCEL

int Scale(int units, UINT dpi) {
    return MulDiv(units, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}
int Unscale(int pixels, UINT dpi) {
    return MulDiv(pixels, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
}

// Windows' wide text is UTF-16, as UniString's is: the units are copied as they are.
std::wstring Wide(std::u16string_view utf16) {
    return std::wstring(utf16.begin(), utf16.end());
}

std::wstring Wide(const std::string& utf8) {
    std::u16string utf16;
    Triq::DecodeUtf8(utf8, utf16, false); // an ill-formed sequence shows as U+FFFD
    return Wide(utf16);
}

std::wstring Wide(const GS::UniString& text) {
    return Wide(text.ToUtf16());
}

GS::UniString FromWide(const std::wstring& text) {
    static_assert(sizeof(wchar_t) == sizeof(GS::UniChar));
    return GS::UniString(reinterpret_cast<const GS::UniChar*>(text.data()), static_cast<UInt32>(text.size()));
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring EntryText(HWND popUp, int index) {
    const LRESULT length = SendMessageW(popUp, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR)
        return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(popUp, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

RECT RectInParent(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void Dispatch(MSG& message);

// Messages already waiting (paints, keys posted by a driver), handled without waiting for more.
void PumpWaiting() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Dispatch(message);
    }
}

// Handles messages until `done`; false when the application is told to quit first.
bool PumpUntil(const std::function<bool()>& done) {
    MSG message;
    while (!done()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        Dispatch(message);
    }
    return true;
}

class Window;
Window* TopWindow(); // the modal window on top, null when none is open

struct Fonts {
    HFONT font = nullptr;
    HFONT boldFont = nullptr;
};

// What is shared by every window of the process.
struct Surface {
    bool enabled = false;
    std::wstring picturesFolder; // empty: no pictures
    std::map<std::string, int> shown;
    std::vector<Window*> open;   // the last one is the modal window on top
    std::map<UINT, Fonts> fonts; // by DPI
    bool keyboard = false;       // a key message is being handled
};

Surface& TheSurface() {
    static Surface surface;
    return surface;
}

const wchar_t* const kWindowClass = L"AddOnHostDialog";

// The system's message font (and its bold form) at the given DPI; null fonts when they cannot be
// made.
const Fonts& FontsFor(UINT dpi) {
    Surface& surface = TheSurface();
    if (auto found = surface.fonts.find(dpi); found != surface.fonts.end())
        return found->second;
    Fonts& fonts = surface.fonts[dpi];
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        fonts.font = CreateFontIndirectW(&metrics.lfMessageFont);
        LOGFONTW bold = metrics.lfMessageFont;
        bold.lfWeight = FW_BOLD;
        fonts.boldFont = CreateFontIndirectW(&bold);
    }
    return fonts;
}

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

bool RegisterWindowClass(std::string& error) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error = "cannot register the dialog window class (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

// A top-level window of the surface: a dialog or an alert.
class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window() = default;

    HWND handle = nullptr;

    // True when the message was handled, with its result in `result`.
    virtual bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

    // After the dialog manager has handled a message: the push button with the focus is the
    // default one, as in every Windows dialog; elsewhere the window's own default button is.
    void FollowFocus() {
        HWND focus = GetFocus();
        int defaultId = BaseDefaultId();
        if (focus != nullptr && GetParent(focus) == handle &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
            defaultId = GetDlgCtrlID(focus);
        if (defaultId == currentDefaultId)
            return;
        if (HWND previous = currentDefaultId != 0 ? GetDlgItem(handle, currentDefaultId) : nullptr)
            SendMessageW(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if (HWND next = defaultId != 0 ? GetDlgItem(handle, defaultId) : nullptr)
            SendMessageW(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        currentDefaultId = defaultId;
    }

    // A key pressed by the user, as the keyboard delivers it: posted to the control with the
    // focus (the window itself when none has it) and handled through the message loop, which
    // passes it to the dialog manager. Shift+Tab holds Shift down in the keyboard state meanwhile.
    void PostKey(Key key) {
        UINT virtualKey = VK_RETURN;
        bool shift = false;
        bool extended = false;
        switch (key) {
        case Key::Enter:
            virtualKey = VK_RETURN;
            break;
        case Key::Escape:
            virtualKey = VK_ESCAPE;
            break;
        case Key::Tab:
            virtualKey = VK_TAB;
            break;
        case Key::ShiftTab:
            virtualKey = VK_TAB;
            shift = true;
            break;
        case Key::Space:
            virtualKey = VK_SPACE;
            break;
        case Key::Up:
        case Key::Down:
        case Key::Left:
        case Key::Right:
        case Key::Home:
        case Key::End:
            virtualKey = key == Key::Up      ? VK_UP
                         : key == Key::Down  ? VK_DOWN
                         : key == Key::Left  ? VK_LEFT
                         : key == Key::Right ? VK_RIGHT
                         : key == Key::Home  ? VK_HOME
                                             : VK_END;
            extended = true; // the arrow block, not the number pad
            break;
        }
        HWND target = GetFocus();
        if (target == nullptr || (target != handle && !IsChild(handle, target)))
            target = handle;
        BYTE keys[256];
        GetKeyboardState(keys);
        const BYTE shiftBefore = keys[VK_SHIFT];
        if (shift) {
            keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
            SetKeyboardState(keys);
        }
        const auto scanCode = static_cast<LPARAM>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
        const LPARAM down = 1 | (scanCode << 16) | (extended ? (1L << 24) : 0);
        const LPARAM up = down | (1L << 30) | (1L << 31);
        PostMessageW(target, WM_KEYDOWN, virtualKey, down);
        PostMessageW(target, WM_KEYUP, virtualKey, up);
        PumpWaiting();
        if (shift) {
            GetKeyboardState(keys);
            keys[VK_SHIFT] = keys[VK_LSHIFT] = shiftBefore;
            SetKeyboardState(keys);
        }
    }

    UINT dpi = USER_DEFAULT_SCREEN_DPI;

protected:
    int Px(int units) const { return Scale(units, dpi); }
    int Units(int pixels) const { return Unscale(pixels, dpi); }
    const Fonts& WindowFonts() const { return FontsFor(dpi); }

    // The id of the button that Enter presses while no push button has the focus; 0 for none.
    virtual int BaseDefaultId() const = 0;

    // Creates the window hidden over the window on top, at the DPI of the place where it opens,
    // with a client area of the given size in dialog units.
    bool Create(const std::wstring& title, DWORD style, DWORD extendedStyle, int clientWidth,
                int clientHeight) {
        this->style = style;
        this->extendedStyle = extendedStyle;
        owner = TheSurface().open.empty() ? nullptr : TheSurface().open.back()->handle;
        RECT area;
        if (owner != nullptr)
            GetWindowRect(owner, &area);
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        const int centerX = (area.left + area.right) / 2;
        const int centerY = (area.top + area.bottom) / 2;
        handle = CreateWindowExW(extendedStyle, kWindowClass, title.c_str(), style, centerX, centerY, 1, 1,
                                 owner, nullptr, GetModuleHandleW(nullptr), this);
        if (handle == nullptr)
            return false;
        dpi = GetDpiForWindow(handle);
        if (dpi == 0)
            dpi = USER_DEFAULT_SCREEN_DPI;
        RECT frame{0, 0, Px(clientWidth), Px(clientHeight)};
        AdjustWindowRectExForDpi(&frame, style, FALSE, extendedStyle, dpi);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        SetWindowPos(handle, nullptr, std::max(0, centerX - width / 2), std::max(0, centerY - height / 2),
                     width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }

    // Shows the window as the modal one on top; the window it covers takes no input meanwhile.
    // The focus starts on the first tab stop, as the dialog manager places it.
    void ShowModal(HWND firstFocus = nullptr) {
        if (Window* covered = TopWindow())
            covered->savedFocus = GetFocus(); // given back when this window closes
        if (owner != nullptr)
            EnableWindow(owner, FALSE);
        TheSurface().open.push_back(this);
        ShowWindow(handle, SW_SHOW);
        SetForegroundWindow(handle);
        if (firstFocus == nullptr)
            firstFocus = GetNextDlgTabItem(handle, nullptr, FALSE);
        SetFocus(firstFocus != nullptr ? firstFocus : handle);
        FollowFocus();
        UpdateWindow(handle);
        PumpWaiting();
    }

    void Destroy() {
        if (handle == nullptr)
            return;
        std::erase(TheSurface().open, this);
        if (owner != nullptr)
            EnableWindow(owner, TRUE);
        DestroyWindow(handle);
        handle = nullptr;
        if (owner != nullptr)
            SetForegroundWindow(owner);
        if (Window* uncovered = TopWindow(); uncovered != nullptr && uncovered->handle == owner) {
            SetFocus(uncovered->savedFocus != nullptr && IsWindow(uncovered->savedFocus)
                         ? uncovered->savedFocus
                         : owner);
            uncovered->FollowFocus();
        }
    }

    // The client area's size in dialog units.
    void SetClientSize(int width, int height) {
        RECT frame{0, 0, Px(width), Px(height)};
        AdjustWindowRectExForDpi(&frame, style, FALSE, extendedStyle, dpi);
        SetWindowPos(handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // A control at a place in dialog units.
    HWND AddControl(const wchar_t* windowClass, const std::wstring& text, DWORD controlStyle, int id, int x,
                    int y, int width, int height, HFONT font) {
        HWND control =
            CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | controlStyle, Px(x), Px(y),
                            Px(width), Px(height), handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
        if (control != nullptr)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    }

    // The window's own pixels, frame included, as a PNG in the pictures folder. The text chunk
    // "Client" gives the client area inside the picture: x y width height.
    void TakePicture(const std::string& name) {
        const Surface& surface = TheSurface();
        if (surface.picturesFolder.empty() || handle == nullptr)
            return;
        RECT outer;
        GetWindowRect(handle, &outer);
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC memory = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        std::string error;
        if (bitmap == nullptr || memory == nullptr) {
            error = "cannot make a bitmap of " + std::to_string(width) + "x" + std::to_string(height);
        } else {
            // Wine's PrintWindow draws the background alone: the window paints itself now, frame
            // and controls included, and its device context gives its pixels.
            RedrawWindow(handle, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            HGDIOBJ previous = SelectObject(memory, bitmap);
            HDC windowContext = GetWindowDC(handle);
            if (windowContext == nullptr ||
                !BitBlt(memory, 0, 0, width, height, windowContext, 0, 0, SRCCOPY))
                error = "cannot read the window's pixels (error " + std::to_string(GetLastError()) + ")";
            if (windowContext != nullptr)
                ReleaseDC(handle, windowContext);
            GdiFlush();
            SelectObject(memory, previous);
        }
        if (error.empty()) {
            std::vector<UInt8> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            const auto* bgrx = static_cast<const UInt8*>(bits);
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                rgba[i] = bgrx[i + 2];
                rgba[i + 1] = bgrx[i + 1];
                rgba[i + 2] = bgrx[i];
                rgba[i + 3] = 255;
            }
            POINT origin{0, 0};
            ClientToScreen(handle, &origin);
            RECT client;
            GetClientRect(handle, &client);
            const std::string clientText = std::to_string(origin.x - outer.left) + " " +
                                           std::to_string(origin.y - outer.top) + " " +
                                           std::to_string(client.right) + " " + std::to_string(client.bottom);
            const std::wstring path = surface.picturesFolder + L"\\" + Wide(name) + L".png";
            if (Impl::WritePng(path, static_cast<UInt32>(width), static_cast<UInt32>(height), rgba,
                               {{"Title", FromWide(WindowText(handle)).ToUtf8()}, {"Client", clientText}},
                               error))
                error.clear();
        }
        if (memory != nullptr)
            DeleteDC(memory);
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (!error.empty())
            GetDialogDriver().ReportError("picture " + name + ".png: " + error);
    }

    // "dialog-7001" the first time, "dialog-7001-2" the second, and so on.
    static std::string PictureName(const std::string& base) {
        const int count = ++TheSurface().shown[base];
        return count == 1 ? base : base + "-" + std::to_string(count);
    }

    HWND owner = nullptr;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    int currentDefaultId = 0;
    HWND savedFocus = nullptr; // the focus while a window opened from this one covers it
};

Window* TopWindow() {
    const Surface& surface = TheSurface();
    return surface.open.empty() ? nullptr : surface.open.back();
}

// Every message for the window on top or its controls goes to the dialog manager first, which
// handles the keyboard and dispatches the rest itself.
void Dispatch(MSG& message) {
    Window* top = TopWindow();
    if (top != nullptr && top->handle != nullptr &&
        (message.hwnd == top->handle || IsChild(top->handle, message.hwnd))) {
        Surface& surface = TheSurface();
        const bool before = surface.keyboard;
        surface.keyboard = message.message == WM_KEYDOWN || message.message == WM_KEYUP ||
                           message.message == WM_CHAR || message.message == WM_SYSKEYDOWN;
        const HWND window = top->handle;
        const bool handled = IsDialogMessageW(window, &message) != FALSE;
        surface.keyboard = before;
        // The message may have closed the window (a click that ends the dialog).
        if (Window* still = TopWindow(); still == top && top->handle == window)
            top->FollowFocus();
        if (handled)
            return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->handle = handle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (message == WM_NEXTDLGCTL && window != nullptr) {
        // The dialog manager moves the focus with this message (the arrows within a group); a
        // window of a class of its own answers it as a dialog does.
        HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                        : GetNextDlgTabItem(handle, GetFocus(), wParam != 0 ? TRUE : FALSE);
        if (next != nullptr && IsChild(handle, next))
            SetFocus(next);
        window->FollowFocus();
        return 0;
    }
    LRESULT result = 0;
    if (window != nullptr && window->handle == handle && window->Handle(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(handle, message, wParam, lParam);
}

HICON LoadItemIcon(GSResModule resModule, UInt16 iconId, int width, int height, UINT dpi) {
    // The host's icon group "I<id>&96" (96 DPI) names one image of the module's icons, and
    // "I<id>&192" its double size, taken above 96 DPI when the module has it.
    std::vector<UInt8> group;
    const std::string name = "I" + std::to_string(iconId);
    auto loadGroup = [&](const char* resolution) {
        return RSLoadResourceData(resModule, RS::IconGroupType(), RS::ResourceKey::Name(name + resolution),
                                  group) &&
               group.size() >= 6 + 14;
    };
    if (!((dpi > USER_DEFAULT_SCREEN_DPI && loadGroup("&192")) || loadGroup("&96")))
        return nullptr;
    const auto imageId = static_cast<UInt16>(group[6 + 12] | (group[6 + 13] << 8));
    std::vector<UInt8> image;
    if (!RSLoadResourceData(resModule, RS::ResourceKey::Number(3), RS::ResourceKey::Number(imageId), image))
        return nullptr;
    return CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, width,
                                    height, LR_DEFAULTCOLOR);
}

class DialogWindowWin32 final : public DialogWindow, public Window {
public:
    explicit DialogWindowWin32(ModalDialog& dialog) : dialog(dialog), model(dialog) {}

    ~DialogWindowWin32() override {
        if (handle != nullptr) {
            Sync();
            TakePicture(pictureName + "-closing");
        }
        Destroy();
        for (HICON icon : icons) {
            if (icon != nullptr)
                DestroyIcon(icon);
        }
    }

    bool Open() {
        DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        DWORD extended = WS_EX_CONTROLPARENT;
        if (model.GetGrowType() == NoGrow)
            extended |= WS_EX_DLGMODALFRAME;
        else
            windowStyle |= WS_THICKFRAME;
        if (!Create(Wide(model.GetTitle()), windowStyle, extended, model.GetWidth(), model.GetHeight()))
            return false;
        HFONT font = WindowFonts().font;
        bool afterPushButton = false;
        for (Int16 number = 1; number <= model.GetItemCount(); ++number) {
            const ItemState& state = *model.FindItem(number);
            const auto id = static_cast<int>(state.number);
            // The tab stops follow the layout's order. Push buttons in a row of the layout's order
            // form one group, through which the arrows move; every other item is a group of its own.
            const DWORD group = state.kind == ItemKind::Button && afterPushButton ? 0 : WS_GROUP;
            afterPushButton = state.kind == ItemKind::Button;
            HWND control = nullptr;
            switch (state.kind) {
            case ItemKind::Button:
                control = AddControl(L"BUTTON", Wide(state.text), BS_PUSHBUTTON | WS_TABSTOP | group, id,
                                     state.x, state.y, state.width, state.height, font);
                break;
            case ItemKind::CheckBox:
                control = AddControl(L"BUTTON", Wide(state.text), BS_AUTOCHECKBOX | WS_TABSTOP | group, id,
                                     state.x, state.y, state.width, state.height, font);
                break;
            case ItemKind::PopUp:
                control = AddControl(L"COMBOBOX", L"",
                                     CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL |
                                         WS_TABSTOP | group,
                                     id, state.x, state.y, state.width, DroppedHeight(state.height), font);
                break;
            case ItemKind::StaticText:
                control = AddControl(L"STATIC", Wide(state.text), SS_LEFT | SS_NOPREFIX | group, id, state.x,
                                     state.y, state.width, state.height, font);
                break;
            case ItemKind::Separator:
                control = AddControl(L"STATIC", L"", SS_ETCHEDHORZ | group, id, state.x, state.y, state.width,
                                     state.height, font);
                break;
            case ItemKind::Icon:
                control = AddControl(L"STATIC", L"", SS_OWNERDRAW | group, id, state.x, state.y, state.width,
                                     state.height, font);
                break;
            }
            if (control == nullptr)
                return false;
            controls.push_back(control);
            icons.push_back(state.kind == ItemKind::Icon
                                ? LoadItemIcon(model.GetIconResModule(), state.iconId, Px(state.width),
                                               Px(state.height), dpi)
                                : nullptr);
        }
        ready = true;
        Sync();
        ShowModal();
        pictureName = PictureName("dialog-" + std::to_string(model.GetResourceId()));
        TakePicture(pictureName + "-shown");
        return true;
    }

    void PressKey(Key key) override { PostKey(key); }

    void Click(Int16 item) override {
        if (HWND control = Control(item))
            SendMessageW(control, BM_CLICK, 0, 0);
    }

    void SelectEntry(Int16 item, Int16 entry) override {
        HWND control = Control(item);
        if (control == nullptr)
            return;
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(entry - 1), 0);
        SendMessageW(handle, WM_COMMAND, MAKEWPARAM(item, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    }

    // As the user drags the frame: the window's size changes, and WM_SIZE tells the model.
    void ResizeBy(Int32 horizontalChange, Int32 verticalChange) override {
        SetClientSize(model.GetWidth() + horizontalChange, model.GetHeight() + verticalChange);
    }

    void Close() override { SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0); }

    ItemState ReadItem(const ItemState& modelState) const override {
        ItemState state = modelState;
        HWND control = Control(modelState.number);
        if (control == nullptr)
            return state;
        state.enabled = IsWindowEnabled(control) != FALSE;
        const RECT rect = RectInParent(control);
        state.x = Units(rect.left);
        state.y = Units(rect.top);
        state.width = Units(rect.right - rect.left);
        state.height = Units(rect.bottom - rect.top);
        switch (state.kind) {
        case ItemKind::Button:
        case ItemKind::StaticText:
            state.text = FromWide(WindowText(control));
            break;
        case ItemKind::CheckBox:
            state.text = FromWide(WindowText(control));
            state.checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
            break;
        case ItemKind::PopUp: {
            state.entries.clear();
            const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
            for (int index = 0; index < count; ++index) {
                const bool enabled =
                    SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(index), 0) != kDisabledEntry;
                state.entries.push_back({FromWide(EntryText(control, index)), enabled});
            }
            state.selectedEntry = static_cast<Int16>(SendMessageW(control, CB_GETCURSEL, 0, 0) + 1);
            break;
        }
        case ItemKind::Separator:
        case ItemKind::Icon:
            break;
        }
        return state;
    }

    void ReadSize(Int32& width, Int32& height) const override {
        RECT client;
        GetClientRect(handle, &client);
        width = Units(client.right);
        height = Units(client.bottom);
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        switch (message) {
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam));
        case WM_SIZE:
            if (ready && !syncing && wParam != SIZE_MINIMIZED) {
                model.UserResized(Units(LOWORD(lParam)), Units(HIWORD(lParam)));
                Sync();
            }
            return true;
        case WM_DPICHANGED:
            // Moved to a display of another resolution: the layout, fonts and frame at the new DPI.
            if (ready) {
                dpi = HIWORD(wParam);
                const auto* suggested = reinterpret_cast<const RECT*>(lParam);
                SetWindowPos(handle, nullptr, suggested->left, suggested->top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                for (std::size_t index = 0;
                     index < controls.size() && index < static_cast<std::size_t>(model.GetItemCount());
                     ++index) {
                    SendMessageW(controls[index], WM_SETFONT, reinterpret_cast<WPARAM>(WindowFonts().font),
                                 TRUE);
                    const ItemState& state = *model.FindItem(static_cast<Int16>(index + 1));
                    if (state.kind == ItemKind::PopUp) // the entries' height; Sync fits the field's
                        SendMessageW(controls[index], CB_SETITEMHEIGHT, 0, Px(kEntryHeight));
                    if (state.kind == ItemKind::Icon) { // the image for the new resolution
                        if (icons[index] != nullptr)
                            DestroyIcon(icons[index]);
                        icons[index] = LoadItemIcon(model.GetIconResModule(), state.iconId, Px(state.width),
                                                    Px(state.height), dpi);
                    }
                }
                Sync();
                InvalidateRect(handle, nullptr, TRUE);
            }
            return true;
        case DM_GETDEFID:
            result = currentDefaultId != 0 ? MAKELRESULT(currentDefaultId, DC_HASDEFID) : 0;
            return true;
        case WM_GETMINMAXINFO:
            if (ready) {
                // The frame follows the grow type: a fixed direction keeps its size.
                auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
                RECT outer;
                GetWindowRect(handle, &outer);
                if ((model.GetGrowType() & HGrow) == 0 && !syncing)
                    limits->ptMinTrackSize.x = limits->ptMaxTrackSize.x = outer.right - outer.left;
                if ((model.GetGrowType() & VGrow) == 0 && !syncing)
                    limits->ptMinTrackSize.y = limits->ptMaxTrackSize.y = outer.bottom - outer.top;
            }
            return false;
        case WM_CLOSE:
            dialog.PostCloseRequest(Cancel);
            return true;
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (measure->CtlType != ODT_COMBOBOX)
                return false;
            measure->itemHeight = static_cast<UINT>(Px(kEntryHeight));
            result = TRUE;
            return true;
        }
        case WM_DRAWITEM:
            return Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), result);
        default:
            return false;
        }
    }

private:
    // In dialog units.
    static int DroppedHeight(int closedHeight) { return closedHeight + kDroppedEntries * kEntryHeight + 2; }

    int BaseDefaultId() const override {
        const ItemState* first = model.FindItem(1);
        return first != nullptr && first->kind == ItemKind::Button ? 1 : 0;
    }

    // The enabled entry that a key moving from `previous` to the disabled `chosen` reaches: the
    // next one in the direction of the move, else the nearest one back towards `previous`, else
    // `previous` itself.
    static Int16 EnabledEntryFrom(const ItemState& state, Int16 chosen, Int16 previous) {
        const int count = static_cast<int>(state.entries.size());
        const int step = chosen < previous ? -1 : 1;
        auto enabled = [&](int entry) {
            return entry >= 1 && entry <= count && state.entries[static_cast<std::size_t>(entry) - 1].enabled;
        };
        for (int entry = chosen + step; entry >= 1 && entry <= count; entry += step) {
            if (enabled(entry))
                return static_cast<Int16>(entry);
        }
        for (int entry = chosen - step; entry != previous && entry >= 1 && entry <= count; entry -= step) {
            if (enabled(entry))
                return static_cast<Int16>(entry);
        }
        return previous;
    }

    HWND Control(Int16 item) const {
        return item >= 1 && static_cast<std::size_t>(item) <= controls.size()
                   ? controls[static_cast<std::size_t>(item) - 1]
                   : nullptr;
    }

    // Clicks and selections from the controls, and the dialog manager's commands: Enter sends the
    // default button's click, Escape sends IDCANCEL (2), as Windows numbers them. Item 2 is then
    // clicked when it is an enabled push button; where item 2 is no push button, Escape closes the
    // dialog with Cancel, as the close box does.
    bool OnCommand(int id, int code) {
        const ItemState* item = model.FindItem(static_cast<Int16>(id));
        HWND control = Control(static_cast<Int16>(id));
        const bool pushButton = item != nullptr && control != nullptr && item->kind == ItemKind::Button;
        const bool checkBoxToggled =
            item != nullptr && control != nullptr && item->kind == ItemKind::CheckBox &&
            (SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != item->checked;
        if (code == BN_CLICKED && pushButton) {
            // A disabled button sends no clicks; the dialog manager's commands name it regardless.
            if (IsWindowEnabled(control))
                model.UserClickedButton(item->number);
        } else if (code == BN_CLICKED && checkBoxToggled) {
            model.UserSetCheckBox(item->number, !item->checked);
        } else if (code == BN_CLICKED && id == IDCANCEL) {
            dialog.PostCloseRequest(Cancel);
            return true;
        } else if (item == nullptr || control == nullptr) {
            return false;
        } else if (code == CBN_SELCHANGE && item->kind == ItemKind::PopUp) {
            auto chosen = static_cast<Int16>(SendMessageW(control, CB_GETCURSEL, 0, 0) + 1);
            const ItemState& state = *item;
            if (TheSurface().keyboard && chosen >= 1 &&
                static_cast<std::size_t>(chosen) <= state.entries.size() &&
                !state.entries[static_cast<std::size_t>(chosen) - 1].enabled)
                chosen =
                    EnabledEntryFrom(state, chosen, state.selectedEntry); // keys pass over disabled entries
            model.UserChosePopUpEntry(state.number, chosen);
        } else {
            return false;
        }
        Sync(); // a disabled entry picked with the mouse goes back to the selection
        return true;
    }

    bool Draw(const DRAWITEMSTRUCT& draw, LRESULT& result) {
        result = TRUE;
        if (draw.CtlType == ODT_STATIC) {
            FillRect(draw.hDC, &draw.rcItem, GetSysColorBrush(COLOR_3DFACE));
            const std::size_t index = draw.CtlID - 1;
            if (index < icons.size() && icons[index] != nullptr)
                DrawIconEx(draw.hDC, draw.rcItem.left, draw.rcItem.top, icons[index],
                           draw.rcItem.right - draw.rcItem.left, draw.rcItem.bottom - draw.rcItem.top, 0,
                           nullptr, DI_NORMAL);
            return true;
        }
        if (draw.CtlType != ODT_COMBOBOX)
            return false;
        // Entries that cannot be chosen, and every entry of a disabled pop-up, in the grey of
        // disabled text.
        const bool selected = (draw.itemState & ODS_SELECTED) != 0;
        const bool controlDisabled = (draw.itemState & ODS_DISABLED) != 0;
        FillRect(draw.hDC, &draw.rcItem,
                 GetSysColorBrush(selected          ? COLOR_HIGHLIGHT
                                  : controlDisabled ? COLOR_3DFACE
                                                    : COLOR_WINDOW));
        if (draw.itemID != static_cast<UINT>(-1)) {
            const bool entryDisabled = static_cast<LRESULT>(draw.itemData) == kDisabledEntry;
            const std::wstring text = EntryText(draw.hwndItem, static_cast<int>(draw.itemID));
            SetBkMode(draw.hDC, TRANSPARENT);
            SetTextColor(draw.hDC, GetSysColor(entryDisabled || controlDisabled ? COLOR_GRAYTEXT
                                               : selected                       ? COLOR_HIGHLIGHTTEXT
                                                                                : COLOR_WINDOWTEXT));
            HGDIOBJ previous = SelectObject(draw.hDC, WindowFonts().font);
            RECT textRect = draw.rcItem;
            textRect.left += 3;
            DrawTextW(draw.hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            SelectObject(draw.hDC, previous);
        }
        if ((draw.itemState & ODS_FOCUS) != 0)
            DrawFocusRect(draw.hDC, &draw.rcItem);
        return true;
    }

    // Brings the window and its controls in line with the model.
    void Sync() {
        if (!ready)
            return;
        syncing = true;
        if (const std::wstring title = Wide(model.GetTitle()); WindowText(handle) != title)
            SetWindowTextW(handle, title.c_str());
        RECT client;
        GetClientRect(handle, &client);
        if (client.right != Px(model.GetWidth()) || client.bottom != Px(model.GetHeight()))
            SetClientSize(model.GetWidth(), model.GetHeight());
        for (std::size_t index = 0;
             index < static_cast<std::size_t>(model.GetItemCount()) && index < controls.size(); ++index)
            SyncControl(*model.FindItem(static_cast<Int16>(index + 1)), controls[index]);
        syncing = false;
    }

    void SyncControl(const ItemState& state, HWND control) const {
        if ((IsWindowEnabled(control) != FALSE) != state.enabled)
            EnableWindow(control, state.enabled ? TRUE : FALSE);
        if (state.kind == ItemKind::Button || state.kind == ItemKind::CheckBox ||
            state.kind == ItemKind::StaticText) {
            if (const std::wstring text = Wide(state.text); WindowText(control) != text)
                SetWindowTextW(control, text.c_str());
        }
        if (state.kind == ItemKind::CheckBox &&
            (SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != state.checked)
            SendMessageW(control, BM_SETCHECK, state.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        if (state.kind == ItemKind::PopUp)
            SyncEntries(state, control);
        const RECT rect = RectInParent(control);
        if (rect.left != Px(state.x) || rect.top != Px(state.y) ||
            rect.right - rect.left != Px(state.width) || rect.bottom - rect.top != Px(state.height)) {
            const int height = state.kind == ItemKind::PopUp ? DroppedHeight(state.height) : state.height;
            SetWindowPos(control, nullptr, Px(state.x), Px(state.y), Px(state.width), Px(height),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(control, nullptr, TRUE);
        }
        if (state.kind == ItemKind::PopUp) {
            // The closed pop-up is as high as its selection field and frame: fit the field. Wine
            // answers the field's height with 2 more than was set, so correct by what is measured.
            LRESULT field = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            for (int attempt = 0; attempt < 3; ++attempt) {
                const RECT closed = RectInParent(control);
                const int difference = Px(state.height) - (closed.bottom - closed.top);
                if (difference == 0)
                    break;
                field = std::max<LRESULT>(1, field + difference);
                SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
            }
        }
    }

    static void SyncEntries(const ItemState& state, HWND control) {
        const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
        bool same = count == static_cast<LRESULT>(state.entries.size());
        for (std::size_t index = 0; same && index < state.entries.size(); ++index) {
            const auto entry = static_cast<WPARAM>(index);
            same = EntryText(control, static_cast<int>(index)) == Wide(state.entries[index].text) &&
                   (SendMessageW(control, CB_GETITEMDATA, entry, 0) == kDisabledEntry) !=
                       state.entries[index].enabled;
        }
        if (!same) {
            SendMessageW(control, CB_RESETCONTENT, 0, 0);
            for (const PopUpEntryState& entry : state.entries) {
                const std::wstring text = Wide(entry.text);
                const LRESULT index =
                    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
                SendMessageW(control, CB_SETITEMDATA, static_cast<WPARAM>(index),
                             entry.enabled ? 0 : kDisabledEntry);
            }
        }
        const LRESULT selection = state.selectedEntry - 1;
        if (SendMessageW(control, CB_GETCURSEL, 0, 0) != selection)
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    }

    ModalDialog& dialog;
    WindowedDialog model;
    std::vector<HWND> controls; // item n is controls[n - 1]
    std::vector<HICON> icons;   // per item, null but for icons
    std::string pictureName;
    bool ready = false;   // the controls exist
    bool syncing = false; // changes made by Sync are no user's
};

// An alert: the icon of its type, its texts one below the other, and its buttons at the bottom
// right, button 1 rightmost.
class AlertWindow final : public Window {
public:
    static constexpr int kLargeText = 101;
    static constexpr int kSmallText = 102;
    static constexpr int kGuideText = 103;

    ~AlertWindow() override {
        if (handle != nullptr)
            TakePicture(pictureName + "-closing");
        Destroy();
    }

    bool Open(const AlertRequest& alert) {
        request = alert;
        const char* typeName = alert.alertType == kAlertWarning       ? "warning"
                               : alert.alertType == kAlertInformation ? "information"
                               : alert.alertType == kAlertError       ? "error"
                                                                      : "alert";
        const wchar_t* title = alert.alertType == kAlertWarning       ? L"Warning"
                               : alert.alertType == kAlertInformation ? L"Information"
                               : alert.alertType == kAlertError       ? L"Error"
                                                                      : L"Alert";
        icon = LoadIconW(nullptr, alert.alertType == kAlertWarning       ? IDI_WARNING
                                  : alert.alertType == kAlertInformation ? IDI_INFORMATION
                                  : alert.alertType == kAlertError       ? IDI_ERROR
                                                                         : IDI_APPLICATION);
        // In dialog units; the texts are measured in pixels at the window's DPI, which the window
        // knows once it exists, so it is made first and given its size afterwards.
        constexpr int kMargin = 15;
        constexpr int kTextLeft = kMargin + 32 + kMargin;
        constexpr int kTextWidth = 340;
        constexpr int kButtonHeight = 23;
        constexpr int kClientWidth = kTextLeft + kTextWidth + kMargin;
        if (!Create(title, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
                    kClientWidth, 100))
            return false;
        const Fonts& fonts = WindowFonts();

        std::vector<std::pair<int, std::wstring>> texts = {{kLargeText, Wide(alert.largeText)},
                                                           {kSmallText, Wide(alert.smallText)}};
        if (!alert.guideText.IsEmpty())
            texts.emplace_back(kGuideText, Wide(alert.guideText));
        std::vector<std::pair<int, int>> textPlaces; // top, height
        int top = kMargin;
        HDC context = GetDC(handle);
        for (const auto& [id, text] : texts) {
            HGDIOBJ previous = SelectObject(context, id == kLargeText ? fonts.boldFont : fonts.font);
            RECT measured{0, 0, Px(kTextWidth), 0};
            DrawTextW(context, text.empty() ? L" " : text.c_str(), -1, &measured,
                      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(context, previous);
            const int height = Units(measured.bottom) + 1; // rounded up: the text is not cut
            textPlaces.emplace_back(top, height);
            top += height + 8;
        }
        std::vector<std::pair<AlertResponse, int>> buttonWidths;
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (!alert.HasButton(number))
                continue;
            SIZE extent{};
            HGDIOBJ previous = SelectObject(context, fonts.font);
            const std::wstring text = ButtonText(number);
            GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(context, previous);
            buttonWidths.emplace_back(number, std::max(90, Units(static_cast<int>(extent.cx)) + 24));
        }
        ReleaseDC(handle, context);

        const int buttonTop = std::max(top, kMargin + 32 + 8) + 7;
        SetClientSize(kClientWidth, buttonTop + kButtonHeight + kMargin);
        for (std::size_t index = 0; index < texts.size(); ++index) {
            if (AddControl(L"STATIC", texts[index].second, SS_LEFT | SS_NOPREFIX | WS_GROUP,
                           texts[index].first, kTextLeft, textPlaces[index].first, kTextWidth,
                           textPlaces[index].second,
                           texts[index].first == kLargeText ? fonts.boldFont : fonts.font) == nullptr)
                return false;
        }
        HWND iconControl = AddControl(L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL | WS_GROUP, 100, kMargin,
                                      kMargin, 32, 32, fonts.font);
        if (iconControl != nullptr)
            SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        // The buttons are one group in the order of their numbers: Tab and the arrows move
        // between them.
        int right = kClientWidth - kMargin;
        for (const auto& [number, width] : buttonWidths) {
            right -= width;
            buttons[number - 1] = AddControl(
                L"BUTTON", ButtonText(number), BS_PUSHBUTTON | WS_TABSTOP | (number == 1 ? WS_GROUP : 0),
                kAlertButtonId + number, right, buttonTop, width, kButtonHeight, fonts.font);
            if (buttons[number - 1] == nullptr)
                return false;
            right -= 10;
        }
        ShowModal(buttons[0]);
        pictureName = PictureName(std::string("alert-") + typeName);
        TakePicture(pictureName + "-shown");
        return true;
    }

    // The alert as the window shows it.
    AlertRequest Read() const {
        AlertRequest shown;
        shown.alertType = request.alertType;
        shown.largeText = FromWide(WindowText(GetDlgItem(handle, kLargeText)));
        shown.smallText = FromWide(WindowText(GetDlgItem(handle, kSmallText)));
        if (HWND guide = GetDlgItem(handle, kGuideText))
            shown.guideText = FromWide(WindowText(guide));
        for (int index = 0; index < 3; ++index) {
            if (buttons[index] != nullptr)
                shown.buttons[index] = FromWide(WindowText(buttons[index]));
        }
        return shown;
    }

    void Press(AlertResponse number) {
        if (number >= 1 && number <= 3 && buttons[number - 1] != nullptr)
            SendMessageW(buttons[number - 1], BM_CLICK, 0, 0);
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        const int id = LOWORD(wParam);
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && id > kAlertButtonId &&
            id <= kAlertButtonId + 3) {
            answer = static_cast<AlertResponse>(id - kAlertButtonId);
            return true;
        }
        // Escape (IDCANCEL) and the close box: the alert's cancel answer, its last button.
        if ((message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && id == IDCANCEL) ||
            message == WM_CLOSE) {
            answer = request.CancelResponse();
            return true;
        }
        if (message == DM_GETDEFID) {
            result = MAKELRESULT(currentDefaultId, DC_HASDEFID);
            return true;
        }
        if (message == WM_DPICHANGED) {
            // Moved to a display of another resolution: its texts were measured at the old one, so
            // the controls keep their places in dialog units, now at the new DPI.
            const UINT newDpi = HIWORD(wParam);
            const Fonts& fonts = FontsFor(newDpi);
            for (HWND control = GetWindow(handle, GW_CHILD); control != nullptr;
                 control = GetWindow(control, GW_HWNDNEXT)) {
                const RECT rect = RectInParent(control);
                SetWindowPos(control, nullptr, Scale(Units(rect.left), newDpi),
                             Scale(Units(rect.top), newDpi), Scale(Units(rect.right - rect.left), newDpi),
                             Scale(Units(rect.bottom - rect.top), newDpi), SWP_NOZORDER | SWP_NOACTIVATE);
                SendMessageW(control, WM_SETFONT,
                             reinterpret_cast<WPARAM>(GetDlgCtrlID(control) == kLargeText ? fonts.boldFont
                                                                                          : fonts.font),
                             TRUE);
            }
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            dpi = newDpi;
            SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return true;
        }
        return false;
    }

    AlertResponse answer = 0; // 0 until a button was pressed

private:
    int BaseDefaultId() const override { return kAlertButtonId + 1; }

    std::wstring ButtonText(AlertResponse number) const {
        return request.ButtonCount() == 0 ? std::wstring(L"OK") : Wide(request.buttons[number - 1]);
    }

    AlertRequest request;
    HICON icon = nullptr;
    HWND buttons[3] = {nullptr, nullptr, nullptr};
    std::string pictureName;
};

AlertWindow* TopAlert() {
    return dynamic_cast<AlertWindow*>(TopWindow());
}

class WindowUserDriver final : public DialogDriver {
public:
    void RunDialog(DialogSession& session) override {
        if (!PumpUntil([&] { return session.IsCloseRequested(); }))
            session.CloseByUser();
    }

    AlertResponse RunAlert(const AlertRequest& alert) override {
        AlertWindow* window = TopAlert();
        if (window == nullptr || !PumpUntil([&] { return window->answer != 0; }))
            return alert.CancelResponse();
        return window->answer;
    }
};

bool MakeFonts(std::string& error) {
    const Fonts& fonts = FontsFor(GetDpiForSystem());
    if (fonts.font == nullptr || fonts.boldFont == nullptr) {
        error = "cannot make the dialog fonts from the system's message font";
        return false;
    }
    return true;
}

// Wine's option test: a value starting with n, f or 0 is false.
bool IsWineOptionFalse(const std::wstring& value) {
    return !value.empty() &&
           (value[0] == L'n' || value[0] == L'N' || value[0] == L'f' || value[0] == L'F' || value[0] == L'0');
}

bool ReadUserText(const wchar_t* key, const wchar_t* name, std::wstring& value) {
    wchar_t buffer[64];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    value = buffer;
    return true;
}

int CALLBACK NoteFontFound(const LOGFONTW* /*font*/, const TEXTMETRICW* /*metrics*/, DWORD /*type*/,
                           LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool HasFont(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// A picture holds the window's own pixels. Under Wine they include the frame only when Wine draws
// the frames itself (a window manager's frame is not the window's), and the frame's close glyph
// comes from the Marlett font; without either the pictures would show no frame, or a wrong glyph.
bool PrefixCanTakePictures(std::string& error) {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
        return true; // Windows draws its own frames, with its own fonts
    std::wstring decorated;
    // Wine takes the program's own setting (under its file name) before the prefix's.
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    program = program.substr(program.find_last_of(L"\\/") + 1);
    const std::wstring programKey = L"Software\\Wine\\AppDefaults\\" + program + L"\\X11 Driver";
    if (!ReadUserText(programKey.c_str(), L"Decorated", decorated))
        ReadUserText(L"Software\\Wine\\X11 Driver", L"Decorated", decorated);
    if (!IsWineOptionFalse(decorated)) {
        error = "pictures under Wine need the window frames drawn by Wine itself, and the Wine prefix lacks "
                "the setting for it: HKCU\\Software\\Wine\\X11 Driver, Decorated = N (wine reg add "
                "\"HKCU\\Software\\Wine\\X11 Driver\" /v Decorated /d N /f)";
        return false;
    }
    if (!HasFont(L"Marlett")) {
        error = "pictures under Wine need the Marlett font for the frame's buttons, and the Wine prefix "
                "lacks it: copy Wine's fonts (Debian's fonts-wine, /usr/share/wine/fonts) into the "
                "prefix's C:\\windows\\Fonts";
        return false;
    }
    return true;
}

// Dialogs and alerts become windows once ShowDialogsAsWindows has made the fonts and the class.
class Win32WindowSystem final : public DialogWindowSystem {
public:
    std::unique_ptr<DialogWindow> OpenDialogWindow(ModalDialog& dialog) override {
        if (!TheSurface().enabled)
            return nullptr;
        auto window = std::make_unique<DialogWindowWin32>(dialog);
        if (!window->Open()) {
            GetDialogDriver().ReportError(DescribeDialog(dialog.GetResourceId(), dialog.GetTitle()) +
                                          ": cannot make its window (error " +
                                          std::to_string(GetLastError()) + ")");
            return nullptr;
        }
        return window;
    }

    bool RunAlertWindow(const AlertRequest& alert, DialogDriver& driver, AlertResponse& answer) override {
        if (!TheSurface().enabled)
            return false;
        AlertWindow window;
        if (!window.Open(alert)) {
            driver.ReportError("alert " + Quote(alert.largeText) + ": cannot make its window (error " +
                               std::to_string(GetLastError()) + ")");
            return false;
        }
        const AlertResponse chosen = driver.RunAlert(window.Read());
        if (window.answer == 0)
            window.Press(chosen);
        answer = window.answer != 0 ? window.answer : chosen;
        return true;
    }
};

} // namespace

bool ShowDialogsAsWindows(const std::string& picturesFolder, std::string& error) {
    Surface& surface = TheSurface();
    std::wstring folder = Wide(picturesFolder);
    if (!folder.empty()) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            error = "the pictures folder " + picturesFolder + " is not an existing folder";
            return false;
        }
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();
        if (!PrefixCanTakePictures(error))
            return false;
    }
    if (!RegisterWindowClass(error) || !MakeFonts(error))
        return false;
    surface.picturesFolder = folder;
    surface.enabled = true;
    SetDialogWindowSystem(std::make_unique<Win32WindowSystem>());
    return true;
}

std::unique_ptr<DialogDriver> CreateWindowUserDriver() {
    return std::make_unique<WindowUserDriver>();
}

bool PressAlertKey(Key key, AlertResponse& answer, std::string& error) {
    answer = 0;
    AlertWindow* window = TopAlert();
    if (window == nullptr) {
        error =
            "key " + KeyName(key) +
            ": the alert is not a real window, so no button has the focus (keys need the host's --windows)";
        return false;
    }
    window->PostKey(key);
    answer = window->answer;
    return true;
}

} // namespace DG
