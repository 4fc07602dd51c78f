// Dialogs and alerts as real Win32 windows. The dialog model stays the truth: after every
// notification the window's controls are brought in line with it, and every user action arrives
// as input to a control (a button click message, a selection plus the parent's notification, a
// resize of the window), whose notification then reaches the model and its observers.
//
// One dialog unit is one pixel at 96 DPI: the process declares no DPI awareness, so on a screen
// of another resolution Windows scales the window as a whole.
#include "DG/DialogWindow.hpp"
#include "DialogDrivers/DialogDrivers.hpp"
#include "PngFile.hpp"
#include "RS/RS.hpp"

#include <windows.h>

#include <functional>
#include <map>

namespace DG {

namespace {

constexpr LRESULT kDisabledEntry = 1; // pop-up entry data: the entry cannot be chosen
constexpr int kDroppedEntries = 8;    // entries the opened pop-up shows without scrolling
constexpr int kEntryHeight = 16;

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

std::wstring Wide(const GS::UniString& text) {
    const std::u16string utf16 = text.ToUtf16();
    return std::wstring(utf16.begin(), utf16.end());
}

GS::UniString FromWide(const std::wstring& text) {
    if (text.empty())
        return GS::UniString();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return GS::UniString::FromUtf8(utf8);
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

// Messages already waiting (paints, mostly), handled without waiting for more.
void PumpWaiting() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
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
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

class Window;

// What is shared by every window of the process.
struct Surface {
    bool enabled = false;
    std::wstring picturesFolder; // empty: no pictures
    std::map<std::string, int> shown;
    std::vector<Window*> open; // the last one is the modal window on top
    HFONT font = nullptr;
    HFONT boldFont = nullptr;
};

Surface& TheSurface() {
    static Surface surface;
    return surface;
}

const wchar_t* const kWindowClass = L"AddOnHostDialog";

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

protected:
    // Creates the window hidden, with a client area of the given size, over the window on top.
    bool Create(const std::wstring& title, DWORD style, DWORD extendedStyle, int clientWidth,
                int clientHeight) {
        this->style = style;
        this->extendedStyle = extendedStyle;
        owner = TheSurface().open.empty() ? nullptr : TheSurface().open.back()->handle;
        RECT frame{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        RECT area;
        if (owner != nullptr)
            GetWindowRect(owner, &area);
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        const int x = std::max(0L, area.left + (area.right - area.left - width) / 2);
        const int y = std::max(0L, area.top + (area.bottom - area.top - height) / 2);
        handle = CreateWindowExW(extendedStyle, kWindowClass, title.c_str(), style, x, y, width, height,
                                 owner, nullptr, GetModuleHandleW(nullptr), this);
        return handle != nullptr;
    }

    // Shows the window as the modal one on top; the window it covers takes no input meanwhile.
    void ShowModal() {
        if (owner != nullptr)
            EnableWindow(owner, FALSE);
        TheSurface().open.push_back(this);
        ShowWindow(handle, SW_SHOW);
        SetForegroundWindow(handle);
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
    }

    void SetClientSize(int width, int height) {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
        SetWindowPos(handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND AddControl(const wchar_t* windowClass, const std::wstring& text, DWORD controlStyle, int id, int x,
                    int y, int width, int height, HFONT font) {
        HWND control = CreateWindowExW(
            0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | controlStyle, x, y, width, height, handle,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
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
};

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->handle = handle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    LRESULT result = 0;
    if (window != nullptr && window->handle == handle && window->Handle(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(handle, message, wParam, lParam);
}

HICON LoadItemIcon(GSResModule resModule, UInt16 iconId, int width, int height) {
    // The host's icon group "I<id>&96" (96 DPI) names one image of the module's icons.
    std::vector<UInt8> group;
    if (!RSLoadResourceData(resModule, RS::IconGroupType(),
                            RS::ResourceKey::Name("I" + std::to_string(iconId) + "&96"), group) ||
        group.size() < 6 + 14)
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
        const Surface& surface = TheSurface();
        for (Int16 number = 1; number <= model.GetItemCount(); ++number) {
            const ItemState& state = *model.FindItem(number);
            const auto id = static_cast<int>(state.number);
            HWND control = nullptr;
            switch (state.kind) {
            case ItemKind::Button:
                control = AddControl(L"BUTTON", Wide(state.text), BS_PUSHBUTTON | WS_TABSTOP, id, state.x,
                                     state.y, state.width, state.height, surface.font);
                break;
            case ItemKind::CheckBox:
                control = AddControl(L"BUTTON", Wide(state.text), BS_AUTOCHECKBOX | WS_TABSTOP, id, state.x,
                                     state.y, state.width, state.height, surface.font);
                break;
            case ItemKind::PopUp:
                control = AddControl(
                    L"COMBOBOX", L"",
                    CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, id,
                    state.x, state.y, state.width, DroppedHeight(state.height), surface.font);
                break;
            case ItemKind::StaticText:
                control = AddControl(L"STATIC", Wide(state.text), SS_LEFT | SS_NOPREFIX, id, state.x, state.y,
                                     state.width, state.height, surface.font);
                break;
            case ItemKind::Separator:
                control = AddControl(L"STATIC", L"", SS_ETCHEDHORZ, id, state.x, state.y, state.width,
                                     state.height, surface.font);
                break;
            case ItemKind::Icon:
                control = AddControl(L"STATIC", L"", SS_OWNERDRAW, id, state.x, state.y, state.width,
                                     state.height, surface.font);
                break;
            }
            if (control == nullptr)
                return false;
            controls.push_back(control);
            icons.push_back(
                state.kind == ItemKind::Icon
                    ? LoadItemIcon(model.GetIconResModule(), state.iconId, state.width, state.height)
                    : nullptr);
        }
        ready = true;
        Sync();
        ShowModal();
        pictureName = PictureName("dialog-" + std::to_string(model.GetResourceId()));
        TakePicture(pictureName + "-shown");
        return true;
    }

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

    void ResizeBy(Int32 horizontalChange, Int32 verticalChange) override {
        RECT outer;
        GetWindowRect(handle, &outer);
        SetWindowPos(handle, nullptr, 0, 0, outer.right - outer.left + horizontalChange,
                     outer.bottom - outer.top + verticalChange, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void Close() override { SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0); }

    ItemState ReadItem(const ItemState& modelState) const override {
        ItemState state = modelState;
        HWND control = Control(modelState.number);
        if (control == nullptr)
            return state;
        state.enabled = IsWindowEnabled(control) != FALSE;
        const RECT rect = RectInParent(control);
        state.x = rect.left;
        state.y = rect.top;
        state.width = rect.right - rect.left;
        state.height = rect.bottom - rect.top;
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
        width = client.right;
        height = client.bottom;
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        switch (message) {
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam));
        case WM_SIZE:
            if (ready && !syncing && wParam != SIZE_MINIMIZED) {
                model.UserResized(LOWORD(lParam), HIWORD(lParam));
                Sync();
            }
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
            measure->itemHeight = kEntryHeight;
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
    static int DroppedHeight(int closedHeight) { return closedHeight + kDroppedEntries * kEntryHeight + 2; }

    HWND Control(Int16 item) const {
        return item >= 1 && static_cast<std::size_t>(item) <= controls.size()
                   ? controls[static_cast<std::size_t>(item) - 1]
                   : nullptr;
    }

    bool OnCommand(int id, int code) {
        const ItemState* item = model.FindItem(static_cast<Int16>(id));
        HWND control = Control(static_cast<Int16>(id));
        if (item == nullptr || control == nullptr)
            return false;
        if (code == BN_CLICKED && item->kind == ItemKind::Button) {
            model.UserClickedButton(item->number);
        } else if (code == BN_CLICKED && item->kind == ItemKind::CheckBox) {
            model.UserSetCheckBox(item->number, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
        } else if (code == CBN_SELCHANGE && item->kind == ItemKind::PopUp) {
            const auto chosen = static_cast<Int16>(SendMessageW(control, CB_GETCURSEL, 0, 0) + 1);
            model.UserChosePopUpEntry(item->number, chosen);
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
            HGDIOBJ previous = SelectObject(draw.hDC, TheSurface().font);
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
        if (client.right != model.GetWidth() || client.bottom != model.GetHeight())
            SetClientSize(model.GetWidth(), model.GetHeight());
        for (std::size_t index = 0;
             index < static_cast<std::size_t>(model.GetItemCount()) && index < controls.size(); ++index)
            SyncControl(*model.FindItem(static_cast<Int16>(index + 1)), controls[index]);
        syncing = false;
    }

    static void SyncControl(const ItemState& state, HWND control) {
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
        if (rect.left != state.x || rect.top != state.y || rect.right - rect.left != state.width ||
            rect.bottom - rect.top != state.height) {
            const int height = state.kind == ItemKind::PopUp ? DroppedHeight(state.height) : state.height;
            SetWindowPos(control, nullptr, state.x, state.y, state.width, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(control, nullptr, TRUE);
        }
        if (state.kind == ItemKind::PopUp) {
            // The closed pop-up is as high as its selection field and frame: fit the field. Wine
            // answers the field's height with 2 more than was set, so correct by what is measured.
            LRESULT field = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            for (int attempt = 0; attempt < 3; ++attempt) {
                const RECT closed = RectInParent(control);
                const int difference = state.height - (closed.bottom - closed.top);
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
        constexpr int kMargin = 15;
        constexpr int kTextLeft = kMargin + 32 + kMargin;
        constexpr int kTextWidth = 340;
        constexpr int kButtonHeight = 23;
        const Surface& surface = TheSurface();

        std::vector<std::pair<int, std::wstring>> texts = {{kLargeText, Wide(alert.largeText)},
                                                           {kSmallText, Wide(alert.smallText)}};
        if (!alert.guideText.IsEmpty())
            texts.emplace_back(kGuideText, Wide(alert.guideText));
        std::vector<std::pair<int, int>> textPlaces; // top, height
        int top = kMargin;
        HDC screen = GetDC(nullptr);
        for (const auto& [id, text] : texts) {
            HGDIOBJ previous = SelectObject(screen, id == kLargeText ? surface.boldFont : surface.font);
            RECT measured{0, 0, kTextWidth, 0};
            DrawTextW(screen, text.empty() ? L" " : text.c_str(), -1, &measured,
                      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(screen, previous);
            textPlaces.emplace_back(top, measured.bottom);
            top += measured.bottom + 8;
        }
        std::vector<std::pair<AlertResponse, int>> buttonWidths;
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (!alert.HasButton(number))
                continue;
            SIZE extent{};
            HGDIOBJ previous = SelectObject(screen, surface.font);
            const std::wstring text = ButtonText(number);
            GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(screen, previous);
            buttonWidths.emplace_back(number, std::max(90, static_cast<int>(extent.cx) + 24));
        }
        ReleaseDC(nullptr, screen);

        const int clientWidth = kTextLeft + kTextWidth + kMargin;
        const int buttonTop = std::max(top, kMargin + 32 + 8) + 7;
        const int clientHeight = buttonTop + kButtonHeight + kMargin;
        if (!Create(title, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, clientWidth,
                    clientHeight))
            return false;
        for (std::size_t index = 0; index < texts.size(); ++index) {
            if (AddControl(L"STATIC", texts[index].second, SS_LEFT | SS_NOPREFIX, texts[index].first,
                           kTextLeft, textPlaces[index].first, kTextWidth, textPlaces[index].second,
                           texts[index].first == kLargeText ? surface.boldFont : surface.font) == nullptr)
                return false;
        }
        HWND iconControl = AddControl(L"STATIC", L"", SS_ICON, 100, kMargin, kMargin, 32, 32, surface.font);
        if (iconControl != nullptr)
            SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        int right = clientWidth - kMargin;
        for (const auto& [number, width] : buttonWidths) {
            right -= width;
            buttons[number - 1] = AddControl(L"BUTTON", ButtonText(number),
                                             (number == 1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                                             number, right, buttonTop, width, kButtonHeight, surface.font);
            if (buttons[number - 1] == nullptr)
                return false;
            right -= 10;
        }
        ShowModal();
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

    bool Handle(UINT message, WPARAM wParam, LPARAM /*lParam*/, LRESULT& /*result*/) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= 1 &&
            LOWORD(wParam) <= 3) {
            answer = LOWORD(wParam);
            return true;
        }
        if (message == WM_CLOSE) { // the close box: the alert's last button
            answer = request.CancelResponse();
            return true;
        }
        return false;
    }

    AlertResponse answer = 0; // 0 until a button was pressed

private:
    std::wstring ButtonText(AlertResponse number) const {
        return request.ButtonCount() == 0 ? std::wstring(L"OK") : Wide(request.buttons[number - 1]);
    }

    AlertRequest request;
    HICON icon = nullptr;
    HWND buttons[3] = {nullptr, nullptr, nullptr};
    std::string pictureName;
};

AlertWindow* TopAlert() {
    const Surface& surface = TheSurface();
    return surface.open.empty() ? nullptr : dynamic_cast<AlertWindow*>(surface.open.back());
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
    Surface& surface = TheSurface();
    if (surface.font != nullptr)
        return true;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        error = "cannot read the system's message font";
        return false;
    }
    surface.font = CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW bold = metrics.lfMessageFont;
    bold.lfWeight = FW_BOLD;
    surface.boldFont = CreateFontIndirectW(&bold);
    if (surface.font == nullptr || surface.boldFont == nullptr) {
        error = "cannot make the dialog fonts";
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

} // namespace DG
