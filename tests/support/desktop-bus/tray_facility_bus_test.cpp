// The tray facility against the indicator library on a private session bus with a fake
// StatusNotifierWatcher: what the panel would read (item, icon file, menu) and what it can do
// (click entries). Runs under dbus-run-session and Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "fake_watcher.h"
#include "shell/core/loop.h"
#include "shell/tray/tray_facility.h"
#include "tray/tray_icons.h"
#include "tray/tray_menu.h"

namespace quillmar::testing {
namespace {

namespace f = quillmar::shell::tray;
using quillmar::tray::TrayRunner;
using quillmar::tray::TrayState;

// Set by main before the tests run, because the directory is made afresh for each run.
std::string g_icon_dir;

class TrayFacilityOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watcher comes first so that its name is already owned when the facility's indicator
    // looks for somewhere to register.
    watcher_ = std::make_unique<FakeWatcher>();
    f::AppIndicatorOptions options;
    options.icon_dir = g_icon_dir;
    facility_ = f::make_appindicator_facility(options);
  }

  // Builds the tray "main" with the menu of `state` and waits until it registered.
  f::TrayIconRef build(const TrayState& state, bool dark = true) {
    auto menu = quillmar::tray::build_tray_menu(*facility_, state);
    EXPECT_TRUE(menu.ok()) << menu.error();
    f::TrayIconSettings settings;
    settings.id = "main";
    settings.icon = quillmar::tray::tray_icon_image(dark, state.reachable);
    settings.tooltip = quillmar::tray::tray_tooltip(state.reachable);
    settings.menu = *menu;
    settings.on_menu_event = [this](const std::string& id) { events_.push_back(id); };
    auto tray = facility_->build_tray_icon(std::move(settings));
    EXPECT_TRUE(tray.ok()) << tray.error();
    // Registration arrives over the bus, and item_name and item_path read the first registration,
    // so they can be used only after this wait.
    EXPECT_TRUE(iterate_until([&] { return !watcher_->registrations().empty(); }));
    return tray.ok() ? *tray : nullptr;
  }

  std::string item_name() const { return watcher_->registrations().at(0).sender; }
  std::string item_path() const { return watcher_->registrations().at(0).path; }

  std::string icon_name() {
    GVariant* reply =
        call(watcher_->connection(), item_name(), item_path(), "org.freedesktop.DBus.Properties",
             "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconName"));
    if (!reply) return "";
    GVariant* value = nullptr;
    // Properties.Get wraps its result in a variant; this unboxes it into a new reference, and the
    // name is copied out before that is released.
    g_variant_get(reply, "(v)", &value);
    std::string name = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return name;
  }

  // Menu changes reach the bus some time after they are made, so the menu is read again until it
  // has the expected number of entries. On a timeout the last menu read is returned, which leaves
  // it to the caller to check the contents.
  std::vector<ExportedEntry> menu_when(std::size_t count) {
    std::vector<ExportedEntry> entries;
    iterate_until([&] {
      auto read = read_menu(watcher_->connection(), item_name(), item_path() + "/Menu");
      if (read) entries = *read;
      return read && read->size() == count;
    });
    return entries;
  }

  void click(int id) {
    call(watcher_->connection(), item_name(), item_path() + "/Menu", "com.canonical.dbusmenu",
         "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), guint32{0}));
    // Let the activation reach the handler.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  std::unique_ptr<FakeWatcher> watcher_;
  std::shared_ptr<f::TrayFacility> facility_;
  std::vector<std::string> events_;
};

TEST_F(TrayFacilityOnBus, ExportsPictureAndPlainMenuDropsDisabledClicksAndReplacesBoth) {
  // The underscores in the model and session names check that labels come through the menu
  // protocol's mnemonic escaping unchanged.
  TrayState state{true, "1.0", {{"Chat", "llama_3_8b", "healthy"}}, {"a_b is driving c in d"}};
  auto tray = build(state);
  ASSERT_TRUE(tray);
  EXPECT_EQ(item_path(), "/org/ayatana/NotificationItem/main");
  EXPECT_EQ(facility_->tray_icon_by_id("main"), tray);
  EXPECT_EQ(facility_->tray_icon_by_id("Main"), nullptr);

  // The picture is a file of ours, in a directory closed to others, holding the pixels given.
  const std::string file = icon_name();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(file.rfind(g_icon_dir + "/", 0), 0u) << file;
  struct stat st {};
  ASSERT_EQ(stat(g_icon_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_TRUE(pixbuf);
  auto expected = quillmar::tray::tray_icon_image(true, true);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 40);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 36);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Rows are compared one by one because the pixbuf may pad them. A row is 40 pixels of 4 bytes,
  // 160 in all, so row 2 starts at byte 320 of the expected data but at 2 * stride in the pixbuf.
  for (int y = 0; y < 36; ++y) {
    ASSERT_EQ(0, memcmp(pixels + y * stride, expected.rgba.data() + y * 160, 160)) << "row " << y;
  }
  g_object_unref(pixbuf);

  // Status, one model, separator, one session, the stop entry, separator, open and quit make
  // eight.
  auto entries = menu_when(8);
  const std::vector<std::pair<std::string, bool>> want = {
      {"Quillmar is running \u00b7 1.0", false},
      {"Serving Chat \u2014 llama_3_8b", false},
      {"---", false},
      {"a_b is driving c in d", false},
      {"End every session here and turn sessions off", true},
      {"---", false},
      {"Open Quillmar", true},
      {"Quit Quillmar", true},
  };
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : entries) {
    EXPECT_TRUE(e.visible) << e.label;
    // Separators are reduced to one fixed form, since their label and enabled flag carry no
    // meaning here.
    got.emplace_back(e.type == "separator" ? "---" : e.label,
                     e.type == "separator" ? false : e.enabled);
  }
  ASSERT_EQ(got, want);

  // These events go straight to the exported menu, without a panel that would refuse to click a
  // disabled entry, so dropping them is up to the application's side.
  click(entries[0].id);  // disabled status line
  click(entries[3].id);  // disabled session line
  EXPECT_TRUE(events_.empty());
  click(entries[6].id);
  click(entries[4].id);
  EXPECT_EQ(events_, (std::vector<std::string>{"open", "stop-sessions"}));
  events_.clear();

  // Replacing menu, tooltip and picture. The indicator lives for the whole process, so this
  // continues with the same tray.
  const std::string first_icon = icon_name();

  // Work asked for on another thread is carried out on the loop thread while it waits.
  f::Status outcome = f::succeeded();
  bool finished = false;
  std::thread worker([&] {
    auto menu = quillmar::tray::build_tray_menu(*facility_, TrayState{true, "", {}, {}});
    outcome = menu ? facility_->set_menu(tray, *menu) : f::Status::failure(menu.error());
    // Each step runs only if the one before succeeded, so outcome keeps the first failure.
    if (outcome) outcome = facility_->set_tooltip(tray, quillmar::tray::tray_tooltip(true));
    if (outcome) outcome = facility_->set_icon(tray, quillmar::tray::tray_icon_image(false, false));
    finished = true;
  });
  // The loop must turn before the join: the worker waits for this thread to carry out its
  // requests, and joining first would leave both waiting for each other.
  EXPECT_TRUE(iterate_until([&] { return finished; }));
  worker.join();
  EXPECT_TRUE(outcome.ok()) << outcome.error();

  // With no session the whole session block is gone, and an empty version also drops the dot after
  // "running". Quit is now at index 4.
  entries = menu_when(5);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].label, "Quillmar is running");
  EXPECT_EQ(entries[1].label, "Not serving any model");
  EXPECT_TRUE(iterate_until([&] { return icon_name() != first_icon; }));
  click(entries[4].id);
  EXPECT_EQ(events_, std::vector<std::string>{"quit"});

  // Once the loop has ended nothing more is handed over.
  shell::loop_control::mark_ended();
  f::Outcome<f::MenuRef> late = f::Outcome<f::MenuRef>::failure("not run");
  // Nothing turns the loop during this join, so the test finishes only if the call fails by itself
  // instead of waiting for the loop.
  std::thread([&] { late = facility_->create_menu(); }).join();
  // The ended mark is shared by the process, so it is cleared before the assertions, which could
  // leave the test early and pass it on to later tests.
  shell::loop_control::reset_for_tests();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "runtime error: failed to send message to the webview");
}

TEST(TrayFacilityWithoutLibrary, MenusWorkButNoTrayIconIsBuilt) {
  f::AppIndicatorOptions options;
  options.icon_dir = g_icon_dir;
  // With a library name that can't be loaded, the failure is expected only when the icon is built;
  // creating the menu before that must still succeed.
  options.libraries = {"libquillmar-no-such-indicator.so.1"};
  auto facility = f::make_appindicator_facility(options);
  auto menu = quillmar::tray::build_tray_menu(*facility, TrayState{});
  ASSERT_TRUE(menu.ok()) << menu.error();
  f::TrayIconSettings settings;
  settings.id = "main";
  settings.icon = quillmar::tray::tray_icon_image(false, false);
  settings.menu = *menu;
  auto tray = facility->build_tray_icon(std::move(settings));
  ASSERT_FALSE(tray.ok());
  EXPECT_EQ(tray.error().rfind("tray icon error: ", 0), 0u) << tray.error();
  EXPECT_EQ(facility->tray_icon_by_id("main"), nullptr);
}

}  // namespace
}  // namespace quillmar::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init(&argc, &argv);
  // The tests run on this thread and turn the loop from it, so it is claimed before any facility
  // exists.
  quillmar::shell::loop_control::claim_loop_thread();
  char dir[] = "/tmp/tray-bus-XXXXXX";
  const std::string base = mkdtemp(dir);
  // Only base exists at this point; the levels below it are left for the facility to create, which
  // is what gives the 0700 check its meaning.
  quillmar::testing::g_icon_dir = base + "/run/com.quillmar.test/tray";
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(base);
  return rc;
}
