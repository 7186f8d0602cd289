// The search below a folder that holds no vz.exe, as in an emulator's drive folder:
// how deep it looks, what it takes and passes over, and where it gives up.
#include "options_store/folder_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faulty_file_api.h"
#include "options_store/options_store.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using testing::FaultyFileApi;
using testing::TargetDir;

// The marker lies at byte 10 of 3000, so a load that opens one of these files can find its options
// block as well.
std::vector<std::uint8_t> demo() { return fixture::make_target(3000, 10); }

// Files with the demo target under the current folder, their folders made first.
void make_files(const TargetDir& dir, const std::vector<std::string>& files) {
  // The names are relative, so the TargetDir must exist before this runs: it provides the current
  // folder in which the folders are made.
  for (const std::string& file : files) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    dir.write(file, demo());
  }
}

// Each link as "name -> target".
void make_links(const std::vector<std::pair<std::string, std::string>>& links) {
  // A relative target counts from the folder that holds the link, not from the current one:
  // c/VZ/VZ.EXE needs ../../elsewhere/VZ.EXE to reach elsewhere/VZ.EXE.
  for (const auto& [name, target] : links) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    // A failed assertion leaves this function but not the test that called it.
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
  }
}

// Goes by count, the number of paths kept, and not by total, which can be larger.
std::vector<std::string> listed(const FolderFindings& found) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < found.count; ++i) paths.emplace_back(found.paths[i].view());
  return paths;
}

// When the search settles on no file, the target path is the folder with "/vz.exe" added, the name
// that was looked for first. A link is passed over whether it leads to a file or a folder, so one
// program reached in two ways does not count as two.
TEST(FolderSearch, FindsVzExeInAnyCaseUpToFourLevelsDownAndNoLinkIsTakenOrFollowed) {
  // A null path means the current folder.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;
    const char* path;
    LoadStatus status;
    std::string target_path;
    std::vector<std::string> found;  // for several_in_folder
  };
  // Levels count the folders below the one given: c/1/2/3/4 is the fourth below c and is still
  // searched, while c/1/2/3/4/5 is not.
  const std::vector<Case> cases = {
      {"two levels down", {"c/GAMES/VZ/VZ.EXE"}, {}, "c", LoadStatus::loaded, "c/GAMES/VZ/VZ.EXE", {}},
      {"a folder given with its slash", {"c/VZ/vz.exe"}, {}, "c/", LoadStatus::loaded, "c/VZ/vz.exe", {}},
      {"below the current folder", {"VZ/Vz.Exe"}, {}, nullptr, LoadStatus::loaded, "VZ/Vz.Exe", {}},
      {"in a level-4 folder", {"c/1/2/3/4/VZ.EXE"}, {}, "c", LoadStatus::loaded, "c/1/2/3/4/VZ.EXE", {}},
      {"in a level-5 folder", {"c/1/2/3/4/5/VZ.EXE"}, {}, "c", LoadStatus::no_file_in_folder, "c/vz.exe", {}},
      {"other names",
       {"c/VZ/VZ.EXE.BAK", "c/VZ/XVZ.EXE", "c/VZ/VZ"},
       {},
       "c",
       LoadStatus::no_file_in_folder,
       "c/vz.exe",
       {}},
      {"a folder named VZ.EXE is searched, not taken",
       {"c/DOS/VZ.EXE/VZ.EXE"},
       {},
       "c",
       LoadStatus::loaded,
       "c/DOS/VZ.EXE/VZ.EXE",
       {}},
      {"two, in byte order",
       {"c/VZ/VZ.EXE", "c/OLD/vz.exe"},
       {},
       "c",
       LoadStatus::several_in_folder,
       "c/vz.exe",
       {"c/OLD/vz.exe", "c/VZ/VZ.EXE"}},
      {"a linked folder",
       {"elsewhere/VZ/VZ.EXE"},
       {{"c/LINK", "../elsewhere"}},
       "c",
       LoadStatus::no_file_in_folder,
       "c/vz.exe",
       {}},
      {"a linked file",
       {"elsewhere/VZ.EXE"},
       {{"c/VZ/VZ.EXE", "../../elsewhere/VZ.EXE"}},
       "c",
       LoadStatus::no_file_in_folder,
       "c/vz.exe",
       {}},
      {"a link to the folder that holds it is not a second one",
       {"c/VZ/VZ.EXE"},
       {{"c/ALIAS", "VZ"}},
       "c",
       LoadStatus::loaded,
       "c/VZ/VZ.EXE",
       {}},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    std::filesystem::create_directory("c");
    make_files(dir, c.files);
    make_links(c.links);
    FaultyFileApi files;
    OptionsStore store(files);
    const LoadResult result = store.load_target(c.path, Access::read_write);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(store.target_path(), c.target_path) << c.name;
    // The findings are compared only where the load has to leave the choice to the user.
    if (c.status == LoadStatus::several_in_folder) {
      EXPECT_EQ(listed(store.folder_findings()), c.found) << c.name;
    }
    // Finding the block shows that the path was not just reported but that the file behind it was
    // opened and read.
    if (c.status == LoadStatus::loaded) {
      EXPECT_TRUE(store.find_options_block()) << c.name;
    }
    store.close_target();
  }
}

// An unreadable folder below the one given does not fail the search. Where nothing else turns up,
// the status is no_file_in_folder, the same as if the folder had been empty.
TEST(FolderSearch, AFolderThatCannotBeReadIsPassedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    LoadStatus status;
    std::string target_path;
  };
  const std::vector<Case> cases = {
      {"beside another", {"c/LOCKED/VZ.EXE", "c/VZ/VZ.EXE"}, LoadStatus::loaded, "c/VZ/VZ.EXE"},
      {"alone", {"c/LOCKED/VZ.EXE"}, LoadStatus::no_file_in_folder, "c/vz.exe"},
      {"and what lies below it", {"c/LOCKED/DEEPER/VZ.EXE"}, LoadStatus::no_file_in_folder, "c/vz.exe"},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    make_files(dir, c.files);
    FaultyFileApi files;
    // The refusal is injected and not made with the folder's mode, since root may list a folder
    // whatever its mode says.
    files.on_list_directory = [&files](const char* path, FileApi::EntryVisitor visit, void* context) {
      if (std::string_view(path) == "c/LOCKED") {
        // Fails before a single entry is visited, so neither VZ.EXE nor the folder DEEPER is ever
        // seen.
        errno = EACCES;
        return false;
      }
      return files.real.list_directory(path, visit, context);
    };
    OptionsStore store(files);
    EXPECT_EQ(store.load_target("c", Access::read_only).status, c.status) << c.name;
    EXPECT_EQ(store.target_path(), c.target_path) << c.name;
    store.close_target();
  }
}

// The folder "c" lists its real entries (".", "..", the folder VZ), then `filler`
// more that are neither files nor folders; c/VZ holds VZ.EXE.
TEST(FolderSearch, PastOneHundredThousandEntriesTheSearchStopsAndSaysSo) {
  // With N for FOLDER_SEARCH_ENTRIES, the first case has N - 2 fillers, which with VZ and VZ.EXE
  // make exactly N, and the search still ends normally. In the second, fillers 0 to N - 3 use up
  // the same N, so filler N - 2 is the first one too many.
  struct Case {
    std::uint32_t filler;
    LoadStatus status;
    std::int64_t refused_at;  // the filler entry whose visit said to stop, or -1
  };
  // VZ and VZ.EXE are two entries of the hundred thousand.
  const Case cases[] = {{FOLDER_SEARCH_ENTRIES - 2, LoadStatus::loaded, -1},
                        {FOLDER_SEARCH_ENTRIES + 5, LoadStatus::search_stopped, FOLDER_SEARCH_ENTRIES - 2}};
  for (const Case& c : cases) {
    TargetDir dir;
    make_files(dir, {"c/VZ/VZ.EXE"});
    FaultyFileApi files;
    // Stays at -1 when every visit asks for more.
    std::int64_t refused_at = -1;
    files.on_list_directory = [&](const char* path, FileApi::EntryVisitor visit, void* context) {
      // The real entries come first, so VZ has been seen before the limit can be reached.
      if (!files.real.list_directory(path, visit, context)) return false;
      // Folders other than c get no filler, and c/VZ lists just what is really in it.
      if (std::string_view(path) != "c") return true;
      for (std::uint32_t i = 0; i < c.filler; ++i) {
        // A visitor that returns false asks for the listing to end. This is no failure to read, so
        // the hook still returns true, and the search itself has to remember that it stopped.
        if (!visit(context, ("f" + std::to_string(i)).c_str(), FileApi::EntryKind::other)) {
          refused_at = i;
          break;
        }
      }
      return true;
    };
    OptionsStore store(files);
    EXPECT_EQ(store.load_target("c", Access::read_only).status, c.status) << c.filler;
    EXPECT_EQ(refused_at, c.refused_at) << c.filler;
    store.close_target();
  }
}

// Keeping eight paths must not limit the count: total still says 10, so a caller can tell that
// there are more than it is shown.
TEST(FolderSearch, OfManyTheFirstEightInByteOrderAreKeptAndAllCounted) {
  TargetDir dir;
  std::vector<std::string> files;
  // Made from D9 down to D0, against the expected order, so that the order of making does not pass
  // for sorting.
  for (int i = 9; i >= 0; --i) files.push_back("c/D" + std::to_string(i) + "/VZ.EXE");
  make_files(dir, files);
  FaultyFileApi api;
  FolderFindings found;
  ASSERT_TRUE(search_below(api, "c", found));
  EXPECT_EQ(found.total, 10U);
  const std::vector<std::string> first_eight = {"c/D0/VZ.EXE", "c/D1/VZ.EXE", "c/D2/VZ.EXE", "c/D3/VZ.EXE",
                                                "c/D4/VZ.EXE", "c/D5/VZ.EXE", "c/D6/VZ.EXE", "c/D7/VZ.EXE"};
  EXPECT_EQ(listed(found), first_eight);
  // A second search starts afresh.
  std::filesystem::remove_all("c/D0");
  // The same findings are passed in again while they still hold the first result. A total of 9,
  // not 19, shows that the search resets them.
  ASSERT_TRUE(search_below(api, "c", found));
  EXPECT_EQ(found.total, 9U);
  EXPECT_EQ(listed(found).front(), "c/D1/VZ.EXE");
}

// A link is reported as other wherever it points, even at a real file or folder, and that is what
// lets the search pass over links without asking about their targets. The listing also hands out
// "." and "..", so a visitor that descends has to skip them itself.
TEST(FolderSearch, EachEntryComesWithItsKindAsLstatTellsIt) {
  TargetDir dir;
  make_files(dir, {"d/file", "d/folder/x"});
  make_links({{"d/to-file", "file"}, {"d/to-folder", "folder"}, {"d/dangling", "none"}});
  ASSERT_EQ(::mkfifo("d/fifo", 0600), 0);
  std::map<std::string, FileApi::EntryKind> kinds;
  PosixFileApi files;
  ASSERT_TRUE(files.list_directory(
      "d",
      [](void* context, const char* name, FileApi::EntryKind kind) {
        (*static_cast<std::map<std::string, FileApi::EntryKind>*>(context))[name] = kind;
        // True asks for the next entry; false would end the listing here.
        return true;
      },
      &kinds));
  using Kind = FileApi::EntryKind;
  const std::map<std::string, Kind> expected = {
      {".", Kind::folder},      {"..", Kind::folder},       {"file", Kind::regular},   {"folder", Kind::folder},
      {"to-file", Kind::other}, {"to-folder", Kind::other}, {"dangling", Kind::other}, {"fifo", Kind::other},
  };
  // Comparing whole maps also catches an entry that is missing and one that should not be there.
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace zaruz
