// The box of a host folder whose name the ANSI code page cannot spell (titled "Install",
// the warning icon, an OK button): the setup shows it before anything is written.
#pragma once

inline constexpr char kUnspellableHostText[] =
    "Setup cannot install into the folder of \"Fennick\": its name has characters that this "
    "setup program cannot use with the language for non-Unicode programs of this computer. "
    "Nothing was installed. Please set that language to the language of the folder's name, or "
    "install \"Fennick\" into a folder with another name, and run this setup program again.";
