// The demo program's visible window: five lines of text over a plain background, refreshed a
// few times a second from the offset space the double serves.
#include "win32_demo_window.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "module_double.h"

namespace {

const wchar_t DEMO_WINDOW_CLASS[] = L"QuillmoreDemo";
const wchar_t DEMO_TITLE[] = L"Quillmore Demo - not the simulator";
// No sizing border and no maximise box: the layout is worked out once, when the window opens.
const DWORD DEMO_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const UINT_PTR DEMO_TIMER = 1;
const UINT DEMO_REFRESH_MS = 200;
// The gauge polls about every millisecond; a pause this long means it has gone.
const uint64_t DEMO_READER_GAP_MICROS = 1500000;

// These values index every per-line array, and the initialiser lists in demoWindowOpen follow the
// same order. A new line needs an entry in each of them, and DEMO_LINE_COUNT has to stay last.
enum DemoLine {
    DEMO_HEADING,
    DEMO_SPEED,
    DEMO_FLIGHT,
    DEMO_READER,
    DEMO_HINT,
    DEMO_LINE_COUNT
};

struct DemoWindow {
    HWND window;
    HWND lines[DEMO_LINE_COUNT];
    std::wstring shown[DEMO_LINE_COUNT]; // what each line shows, so unchanged lines are left alone
    HFONT textFont;
    HFONT headingFont;
    HFONT speedFont;
    // The exchange counter as readerText last saw it, and below it the time at which a change was
    // noticed, which can trail the exchange itself by a refresh interval.
    uint64_t seenExchanges;
    uint64_t lastExchangeMicros;
};

// Static storage starts it zeroed, so demoWindowClose can tell from the null window that none was
// made.
DemoWindow demo;

// Each byte becomes the character of the same code. Without the unsigned char step a byte such as
// 0xE9 would be sign-extended where char is signed.
std::wstring widen(const std::string& text) {
    std::wstring wide;
    for (char c : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

std::wstring speedText() {
    uint32_t bits = moduleSpaceGet32(&moduleDouble.space, MODULE_OFFSET_IAS);
    // The word is signed: read as unsigned, -1 kt (-128) would show as 33554431. 15360 gives 120.
    long knots = std::lround(static_cast<int32_t>(bits) / MODULE_IAS_SCALE);
    return L"Serving " + std::to_wstring(knots) + L" kt";
}

std::wstring flightText() {
    uint8_t lights = 0;
    moduleSpaceRead(&moduleDouble.space, MODULE_OFFSET_LIGHTS, &lights, 1);
    std::wstring text;
    // lastPhase may be null, and a std::string cannot be built from that.
    if (moduleDouble.flight == ModuleFlight::demo && moduleDouble.lastPhase != nullptr) {
        // "take-off-roll" reads "take-off roll".
        std::string phase = moduleDouble.lastPhase;
        size_t roll = phase.rfind("-roll");
        if (roll != std::string::npos) {
            phase[roll] = ' ';
        }
        text = L"Demo flight: " + widen(phase);
    } else if (moduleDouble.flight == ModuleFlight::script) {
        text = L"Scripted flight";
    } else {
        text = L"Fixed values";
    }
    // Any bit set in the byte counts as lights on.
    return text + (lights != 0 ? L", lights on" : L", lights off");
}

// Compares the exchange counter with the one from the previous call and restarts the clock when it
// moved. A change noticed at 10.0 s keeps the reading text until 11.5 s. The test for a non-zero
// counter keeps a clock that is still near zero from passing for a recent exchange.
std::wstring readerText() {
    uint64_t now = moduleWin32Platform.nowMicros();
    if (moduleDouble.exchanges != demo.seenExchanges) {
        demo.seenExchanges = moduleDouble.exchanges;
        demo.lastExchangeMicros = now;
    }
    if (demo.seenExchanges != 0 && now - demo.lastExchangeMicros < DEMO_READER_GAP_MICROS) {
        return L"TAS Quillmore is reading it.";
    }
    return L"Now start TAS Quillmore.exe beside it.";
}

// The three changing lines start out empty both here and on screen, so the comparison is right
// from the first call. Text set on a control by another route would leave shown out of step.
void showLine(DemoLine line, const std::wstring& text) {
    if (demo.shown[line] != text) {
        demo.shown[line] = text;
        SetWindowTextW(demo.lines[line], text.c_str());
    }
}

void refresh() {
    showLine(DEMO_SPEED, speedText());
    showLine(DEMO_FLIGHT, flightText());
    showLine(DEMO_READER, readerText());
}

// The hint's grey: the window's text colour taken 40 % of the way to its background, so it
// reads as a hint and still keeps a contrast of 5.7:1 on the usual black on white (the
// system's grey text, #A6A6A6 there, gives 2.4:1).
COLORREF hintColour() {
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), back = GetSysColor(COLOR_WINDOW);
    // Works in int because the difference is negative when the text is lighter than the
    // background. Black on white gives 102 per channel, white on black 153.
    auto mix = [](int t, int b) { return static_cast<BYTE>(t + (b - t) * 2 / 5); };
    return RGB(mix(GetRValue(text), GetRValue(back)), mix(GetGValue(text), GetGValue(back)),
               mix(GetBValue(text), GetBValue(back)));
}

LRESULT CALLBACK demoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == DEMO_TIMER) {
            refresh();
            return 0;
        }
        break;
    // Each static control asks its parent for colours before it paints. Without this answer the
    // lines would get the default dialog colours instead of the window's background. The brush
    // belongs to the system and must not be deleted.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        bool hint = reinterpret_cast<HWND>(lParam) == demo.lines[DEMO_HINT];
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, hint ? hintColour() : GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CLOSE:
        // The same as a close request to the module's own window: the loop ends, then the process.
        moduleDouble.vanishing = true;
        moduleLog("close requested");
        // DefWindowProcW would destroy the window at this point; returning 0 leaves that to
        // demoWindowClose, after the loop.
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Measures on a screen DC, so it works before any window exists. The old font goes back in before
// the DC is released.
int lineHeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

// The heading is the user's message font in bold, and the speed is the heading at 18 points.
bool makeFonts(int dpi) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    LOGFONTW text = {};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        text = metrics.lfMessageFont;
    } else {
        // A negative height asks for character height without internal leading: 9 points at 96 dpi
        // give -12.
        text.lfHeight = -MulDiv(9, dpi, 72);
        lstrcpyW(text.lfFaceName, L"Tahoma");
    }
    LOGFONTW heading = text;
    heading.lfWeight = FW_BOLD;
    LOGFONTW speed = heading;
    speed.lfHeight = -MulDiv(18, dpi, 72);
    demo.textFont = CreateFontIndirectW(&text);
    demo.headingFont = CreateFontIndirectW(&heading);
    demo.speedFont = CreateFontIndirectW(&speed);
    return demo.textFont != nullptr && demo.headingFont != nullptr && demo.speedFont != nullptr;
}

} // namespace

// The order matters: the fonts come first because the line heights are measured from them, the
// heights give the client area, and that gives the outer size and position. Only then are the
// window and its lines created.
bool demoWindowOpen(HINSTANCE instance) {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (!makeFonts(dpi)) {
        return false;
    }

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = demoWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = DEMO_WINDOW_CLASS;
    if (!RegisterClassExW(&wc)) {
        return false;
    }

    // Sizes in pixels at 96 dpi, scaled to the screen's; the text's own heights come from the
    // fonts.
    int margin = MulDiv(14, dpi, 96);
    // At 144 dpi this is 495, with a margin of 21 and a gap of 9.
    int width = MulDiv(330, dpi, 96);
    int headingHeight = lineHeight(demo.headingFont);
    int speedHeight = lineHeight(demo.speedFont);
    int textHeight = lineHeight(demo.textFont);
    int gap = MulDiv(6, dpi, 96);
    int tops[DEMO_LINE_COUNT];
    int heights[DEMO_LINE_COUNT] = {headingHeight, speedHeight, textHeight, textHeight, textHeight};
    tops[DEMO_HEADING] = margin;
    tops[DEMO_SPEED] = tops[DEMO_HEADING] + headingHeight + gap;
    tops[DEMO_FLIGHT] = tops[DEMO_SPEED] + speedHeight + gap;
    tops[DEMO_READER] = tops[DEMO_FLIGHT] + textHeight;
    tops[DEMO_HINT] = tops[DEMO_READER] + textHeight + gap;
    int height = tops[DEMO_HINT] + textHeight + margin;

    RECT frame = {0, 0, width, height};
    // The computed size is the client area; this grows it by the caption and borders, moving left
    // and top below zero, hence the subtractions.
    AdjustWindowRectEx(&frame, DEMO_STYLE, FALSE, 0);
    int outerWidth = frame.right - frame.left;
    int outerHeight = frame.bottom - frame.top;
    // In the middle of the screen: the gauge opens at the top-left corner on a first run and,
    // being always on top, would hide a window there.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // If this fails, work still holds the whole screen from the line above.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The work area need not start at 0, for instance with the taskbar on the left, so its origin
    // is added.
    int x = work.left + (work.right - work.left - outerWidth) / 2;
    int y = work.top + (work.bottom - work.top - outerHeight) / 2;

    demo.window = CreateWindowExW(0, DEMO_WINDOW_CLASS, DEMO_TITLE, DEMO_STYLE, x, y, outerWidth,
                                  outerHeight, nullptr, nullptr, instance, nullptr);
    if (demo.window == nullptr) {
        return false;
    }
    const wchar_t* fixedTexts[DEMO_LINE_COUNT] = {DEMO_TITLE, L"", L"", L"",
                                                  L"Close this window to end the demo."};
    HFONT fonts[DEMO_LINE_COUNT] = {demo.headingFont, demo.speedFont, demo.textFont, demo.textFont,
                                    demo.textFont};
    for (int line = 0; line < DEMO_LINE_COUNT; ++line) {
        demo.lines[line] = CreateWindowExW(
            0, L"STATIC", fixedTexts[line], WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin,
            tops[line], width - 2 * margin, heights[line], demo.window, nullptr, instance, nullptr);
        HFONT font = fonts[line];
        // A static control uses the system font until told otherwise, and it does not own the font
        // it is given: the handle has to outlive the control. No redraw is asked for, as the
        // parent is still hidden.
        SendMessageW(demo.lines[line], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Fills the three empty lines before the window is shown, not one timer interval later.
    refresh();
    SetTimer(demo.window, DEMO_TIMER, DEMO_REFRESH_MS, nullptr);
    ShowWindow(demo.window, SW_SHOWNORMAL);
    UpdateWindow(demo.window);
    return true;
}

// Destroying the window takes its child lines with it. The fonts go last because the lines use
// them until then.
void demoWindowClose() {
    if (demo.window != nullptr) {
        KillTimer(demo.window, DEMO_TIMER);
        DestroyWindow(demo.window);
        demo.window = nullptr;
    }
    DeleteObject(demo.textFont);
    DeleteObject(demo.headingFont);
    DeleteObject(demo.speedFont);
}

void demoWindowReport(const char* text) {
    // The conversion may write at most 511 characters, so the last one stays zero.
    wchar_t wide[512] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 511);
    // It has no owner window, so it also works for errors met before the demo window exists, and
    // it blocks until dismissed.
    MessageBoxW(nullptr, wide, L"Quillmore Demo", MB_OK | MB_ICONWARNING);
}
