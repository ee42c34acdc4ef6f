// zel-manifest-probe: carries the resources of zel-setup.exe (win/zel-setup.rc), its application
// manifest among them, and asks the system how it reads the manifest, so a malformed manifest or a
// wrong namespace shows up without the window.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "WinCheck.h"
#include "WinSupport.h"

namespace {

ZEL_CHECK(CommonControls, "App.ManifestSelectsCommonControls6")
{
    // with the dependency the loader takes the library from the side-by-side assembly of version 6;
    // without it, the old one from the system folder
    const HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    check.Require(comctl != nullptr, "comctl32.dll does not load");
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(comctl, path, MAX_PATH);
    std::wstring lower = path;
    CharLowerW(lower.data());
    check.Note("common controls from " + Utf8(path));
    check.Expect(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0.") != std::wstring::npos,
                 "comctl32.dll is not the version 6 assembly");
}

ZEL_CHECK(RunLevel, "App.ManifestRunsAsInvoker")
{
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T size = 0;
    // no context handle: the process's default one, built from the executable's manifest
    check.Require(QueryActCtxW(0, nullptr, nullptr,
                               RunlevelInformationInActivationContext, &level, sizeof level, &size) != 0,
                  "the run level cannot be queried: " + Quoted(Utf8(SystemTextW(GetLastError()))));
    check.Expect(level.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER,
                 "requested run level " + std::to_string(static_cast<int>(level.RunLevel)) + ", not asInvoker (1)");
    check.Expect(level.UiAccess == 0, "uiAccess requested");
}

// a setting of the manifest's windowsSettings as the system reads it; empty when it is not there
std::wstring Setting(const wchar_t* nameSpace, const wchar_t* name)
{
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, nullptr, nameSpace, name, value, sizeof value / sizeof value[0], &written))
        return L"";
    return value;
}

ZEL_CHECK(DpiAware, "App.ManifestScalesPerMonitor")
{
    // Windows 10 1607 and later read dpiAwareness (the first value they know), older ones dpiAware
    struct TSetting {
        const wchar_t* NameSpace;
        const wchar_t* Name;
        const wchar_t* Value;
    };
    const TSetting settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
    };
    for (const TSetting& s : settings) {
        const std::wstring value = Setting(s.NameSpace, s.Name);
        check.Expect(value == s.Value, Utf8(s.Name) + " is " + Quoted(Utf8(value)) + ", not " + Quoted(Utf8(s.Value)));
    }
    // and the process runs so: aware of each monitor's dpi
    using TGetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using TGetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getContext = reinterpret_cast<TGetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto getAwareness = reinterpret_cast<TGetAwareness>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (getContext == nullptr || getAwareness == nullptr)
        check.Skip("the system has no dpi awareness contexts (before Windows 10 1607)");
    const DPI_AWARENESS awareness = getAwareness(getContext());
    check.Expect(awareness == DPI_AWARENESS_PER_MONITOR_AWARE,
                 "the process's dpi awareness is " + std::to_string(static_cast<int>(awareness)) + ", not per monitor (2)");
    if (RunningUnderWine())
        check.Note("known Wine difference: Wine runs every program as aware of each monitor's dpi, manifest or not");
}

}  // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    return RunChecks(argc > 2 && std::string(argv[1]) == "--only" ? argv[2] : "");
}
