// What another account may have placed in the host's folder, at a name the setup writes,
// before or during an install run with an administrator's rights: the setup writes no file
// but its own. A file that a placed link names keeps every byte; each plugin file ends as
// the earlier whole file or the new one; a name the setup did not make stays as it was
// placed; nothing is left open and no file of the setup's own is left behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "install_world.h"

namespace {

// A file elsewhere on the volume that the other account cannot write itself.
const std::string kVictim = "C:\\Windows\\System32\\drivers\\etc\\hosts";
const std::string kVictimBytes(4000, 'v');
const char kEarlierPlgn[] = "the plugin of an earlier version";
const char kEarlierChm[] = "its help";

enum class Placed {
  nothing,    // the plain install every other case departs from
  leftover,   // a file of a run killed halfway: the temporary file, or an earlier target
  hardLink,   // a second name of the victim
  directory,  // a folder, which no file open can take
  linkLater,  // a hard link to the victim placed during the copy, right before the name
              // is written: between the temporary name's removal and its creation, or
              // between a target's check and its replacement
};

enum class Ends { installed, createFileBox, adminNotice };

struct Case {
  const char* what;
  std::string name;  // where it stands
  Placed placed;
  Ends ends;
  std::uint32_t code = 0;              // of the box
  bool plgnNew = true, chmNew = true;  // which targets end as the new payload
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"nothing placed", "", Placed::nothing, Ends::installed},
      {"a leftover at the first temporary name", kPlgnTemp, Placed::leftover, Ends::installed},
      {"a leftover at the second temporary name", kChmTemp, Placed::leftover, Ends::installed},
      {"a hard link at the first temporary name", kPlgnTemp, Placed::hardLink, Ends::installed},
      {"a hard link at the second temporary name", kChmTemp, Placed::hardLink, Ends::installed},
      {"a hard link at the first target", kPlgn, Placed::hardLink, Ends::installed},
      {"a hard link at the second target", kChm, Placed::hardLink, Ends::installed},
      {"a folder at the first temporary name", kPlgnTemp, Placed::directory, Ends::createFileBox,
       ERROR_ACCESS_DENIED, false, false},
      {"a folder at the second temporary name", kChmTemp, Placed::directory, Ends::createFileBox,
       ERROR_ACCESS_DENIED, true, false},
      // The first target is what the rights probe asks about: a folder there cannot be
      // written by anyone, so the setup says it needs rights and copies nothing.
      {"a folder at the first target", kPlgn, Placed::directory, Ends::adminNotice, 0, false,
       false},
      {"a folder at the second target", kChm, Placed::directory, Ends::createFileBox,
       ERROR_ACCESS_DENIED, true, false},
      {"a link placed again at the first temporary name", kPlgnTemp, Placed::linkLater,
       Ends::createFileBox, ERROR_FILE_EXISTS, false, false},
      {"a link placed again at the second temporary name", kChmTemp, Placed::linkLater,
       Ends::createFileBox, ERROR_FILE_EXISTS, true, false},
      {"a link placed at the first target during the copy", kPlgn, Placed::linkLater,
       Ends::installed},
      {"a link placed at the second target during the copy", kChm, Placed::linkLater,
       Ends::installed},
  };
  return cases;
}

bool IsTarget(const std::string& name) { return name == kPlgn || name == kChm; }

TEST(PlacedNames, TheSetupWritesNoFileButItsOwn) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.files.AddFile(kVictim, kVictimBytes);
    // Earlier files at the targets, unless the case places something there.
    if (c.name != kPlgn) w.files.AddFile(kPlgn, kEarlierPlgn);
    if (c.name != kChm) w.files.AddFile(kChm, kEarlierChm);
    switch (c.placed) {
      case Placed::nothing:
        break;
      case Placed::leftover:
        w.files.AddFile(c.name, std::string(250000, 'k'));
        break;
      case Placed::hardLink:
        ASSERT_TRUE(w.files.AddHardLink(c.name, kVictim));
        break;
      case Placed::directory:
        w.files.AddDirectory(c.name);
        break;
      case Placed::linkLater:
        // The temporary name: something stands there from the start, so that the setup
        // removes it; the link comes back as the setup makes its file. A target: the link
        // comes as the setup puts its file in place.
        if (!IsTarget(c.name)) w.files.AddFile(c.name, "left by a killed run");
        w.files.onCall = [&](const FileCall& call) {
          const bool creation = call.op == FileCall::CreateFile && call.path == c.name &&
                                call.disposition == CREATE_NEW && call.access == GENERIC_WRITE;
          const bool replacement = call.op == FileCall::MoveFile && call.newPath == c.name;
          if ((creation || replacement) && !w.files.Exists(c.name)) {
            EXPECT_TRUE(w.files.AddHardLink(c.name, kVictim));
          }
        };
        break;
    }

    w.Open();
    w.Click(*w.form->btnNext);
    if (w.form->FStage == stCopying) {
      ASSERT_TRUE(w.PumpUntilWorkerEnded());
    }
    if (w.Shown() == Page::final) w.Click(*w.form->btnNext);  // Finish
    w.files.onCall = nullptr;

    EXPECT_EQ(w.files.Contents(kVictim), kVictimBytes) << "the linked file was written";
    EXPECT_EQ(w.files.OpenHandles(), 0);
    for (const FileCall& write : w.files.Calls(FileCall::WriteFile))
      EXPECT_TRUE(write.path == kPlgnTemp || write.path == kChmTemp) << "wrote into " << write.path;

    switch (c.ends) {
      case Ends::installed:
        EXPECT_TRUE(w.backend.boxes.empty());
        EXPECT_TRUE(w.registry.KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
        break;
      case Ends::createFileBox:
        ASSERT_EQ(w.backend.boxes.size(), 1u);
        EXPECT_EQ(w.backend.boxes[0].caption, "CREATE FILE: Error ");
        EXPECT_EQ(w.backend.boxes[0].text, SystemTexts().at(c.code));
        EXPECT_EQ(w.Shown(), Page::closed);
        w.ExpectNothingRegistered();
        break;
      case Ends::adminNotice:
        ASSERT_EQ(w.backend.boxes.size(), 1u);
        EXPECT_EQ(w.backend.boxes[0].text,
                  "Please launch the setup program with administrator's rights.");
        EXPECT_EQ(w.WorkerStarts(), 0);
        w.ExpectNothingRegistered();
        break;
    }

    // Each target: the new payload, or what stood there before, whole.
    const struct {
      const std::string& path;
      const std::string& payload;
      const char* earlier;
      bool isNew;
    } targets[] = {{kPlgn, kPayload1, kEarlierPlgn, c.plgnNew},
                   {kChm, kPayload2, kEarlierChm, c.chmNew}};
    for (const auto& t : targets) {
      SCOPED_TRACE(t.path);
      if (t.isNew) {
        EXPECT_TRUE(w.files.Contents(t.path) == t.payload) << "not the new payload";
      } else if (t.path == c.name) {
        EXPECT_TRUE(w.files.IsDirectory(t.path)) << "what was placed is gone";
      } else {
        EXPECT_EQ(w.files.Contents(t.path), t.earlier) << "the earlier file changed";
      }
    }
    // The setup removes what stood at its temporary names, never anything else; a name
    // it could not remove, or one placed again, stays as it was placed.
    std::multiset<std::string> expectedFiles = {kVictim, kPlgn, kChm};
    if (c.placed == Placed::directory) {
      EXPECT_TRUE(w.files.IsDirectory(c.name)) << "the folder was taken away";
      expectedFiles.erase(c.name);
    }
    if (c.placed == Placed::linkLater && !IsTarget(c.name)) {
      EXPECT_EQ(w.files.Contents(c.name), kVictimBytes) << "the placed link was not kept";
      expectedFiles.insert(c.name);
    }
    const std::vector<std::string> files = w.files.Files();
    EXPECT_EQ(std::multiset<std::string>(files.begin(), files.end()), expectedFiles);
  }
}

}  // namespace
