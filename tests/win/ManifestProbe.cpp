// zel-manifest-probe: carries the application manifest of zel-setup (app/zel-setup.rc) and asks the
// system how it reads it, so a malformed manifest or a wrong namespace shows up without the window.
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

ZEL_CHECK(DpiAware, "App.ManifestLeavesScalingToTheSystem")
{
    wchar_t value[32] = {};
    SIZE_T written = 0;
    check.Require(QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware",
                                       value, sizeof value / sizeof value[0], &written) != 0,
                  "the dpiAware setting is not found in the manifest: " + Quoted(Utf8(SystemTextW(GetLastError()))));
    check.Expect(std::wstring(value) == L"false", "dpiAware is " + Quoted(Utf8(value)));
}

}  // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    return RunChecks(argc > 2 && std::string(argv[1]) == "--only" ? argv[2] : "");
}
