// A host installed in a folder whose name the ANSI code page cannot spell: the registry's
// ANSI call gives "?" for each such character, and the setup says so before it writes.
#include <gtest/gtest.h>

#include <string>

#include "install_world.h"
#include "package/package.h"

namespace {

TEST(HostFolder, AFolderNameWithAQuestionMarkHasLostCharacters) {
  const struct {
    std::string dir;
    bool unspellable;
  } cases[] = {
      {"C:\\Program Files\\Fennick", false},
      {"C:\\Program Files\\?????????", true},  // Cyrillic under code page 1252
      {"C:\\Users\\?????\\Fennick", true},
      {"D:\\Fenn?ck", true},
      {"?:\\Fennick", true},
      {"C:\\Program Files\\Fennick?", true},
      // The long-path prefix is the system's own question mark.
      {"\\\\?\\C:\\Program Files\\Fennick", false},
      {"\\\\?\\UNC\\server\\share\\Fennick", false},
      {"\\\\?\\C:\\????", true},
      {"\\\\?", true},  // not the prefix, only its start
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetDirUnspellable(c.dir), c.unspellable) << c.dir;
}

TEST(HostFolder, AnUnspellableFolderIsNamedAndNothingIsProbedCopiedOrRegistered) {
  InstallWorld w;
  w.RegisterHost("C:\\Program Files\\?????????", 1, 53);
  w.Open();
  w.Click(*w.form->btnNext);

  ASSERT_EQ(w.backend.boxes.size(), 1u);
  EXPECT_EQ(w.backend.boxes[0].text,
            "Setup cannot install into the folder of \"Fennick\": its name has characters that "
            "this setup program cannot use with the language for non-Unicode programs of this "
            "computer. Nothing was installed. Please set that language to the language of the "
            "folder's name, or install \"Fennick\" into a folder with another name, and run "
            "this setup program again.");
  EXPECT_EQ(w.backend.boxes[0].caption, "Install");
  EXPECT_EQ(w.backend.boxes[0].flags, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(w.backend.closes, 1);
  EXPECT_EQ(w.Questions(), 0) << "this close asks nothing";
  EXPECT_TRUE(w.WriteProbes().empty()) << "the probe would only have met an invalid name";
  EXPECT_TRUE(w.files.Calls(FileCall::CreateFile).empty());
  EXPECT_FALSE(w.form->FOperations->Finished()) << "the worker must never start";
  w.ExpectNothingRegistered();
}

}  // namespace
