// The wizard's page texts as the user must see them, written out once for the tests
// (independently of the program's own copy, so that a typo there is caught).
#pragma once

namespace expected {

inline constexpr char kWelcomeText[] =
    "Welcome to the \"Tesselin converter V2.0\" Setup program. This program will install "
    "\"Tesselin converter V2.0\" on your computer. Click Next to continue or Cancel to quit "
    "from Setup program.";

// Two leading spaces, and two between "can" and "find".
inline constexpr char kWarningText[] =
    "  \"Tesselin converter V2.0\" is a plugin and it require program \"Fennick\". If "
    "\"Fennick\" is not installed on your computer or if you have old version of this program "
    "you can not install \"Tesselin converter V2.0\". If you want to continue installation you "
    "must download and install program - \"Fennick\". That program has size about 1.5 Mb and "
    "you can  find it on Torvane homepage. Also you can directly download it if you press to "
    "the following button.";

inline constexpr char kCopyText[] = "Files copy to selected disk.";

// One backslash between "menu" and "Plug-ins".
inline constexpr char kFinalText[] =
    "Setup has finished installing the application on your computer. You may launch program "
    "\"Fennick\" and run installed plugin \"Tesselin converter V2.0\" from menu\\Plug-ins. "
    "Click Finish to continue.";

// The box of a setup whose payload differs from the digest its build recorded.
inline constexpr char kSetupDamagedCaption[] = "CHECK FILES: Error ";
inline constexpr char kSetupDamagedText[] =
    "The setup program is damaged: the plugin files it carries are not the ones it was built "
    "with. Nothing was installed. Please download the setup program again.";

// The box of a setup whose Next finds another setup of this plugin installing (title: the
// application title, "Install"; an OK button and the information icon). The welcome page
// stays, and Next works again once the other has ended.
inline constexpr char kInstallLockHeldText[] =
    "Another setup program of \"Tesselin converter V2.0\" is installing it on this computer "
    "now. Please wait until it has finished, then click Next again.";

// The lock every setup of this plugin takes on Next and holds until its process ends: a named
// mutex in the machine-wide namespace, or, where another account's mutex of that name is
// closed to this one, in the session's.
inline constexpr char kInstallLockName[] = "Torvane Tesselin converter setup";

}  // namespace expected
