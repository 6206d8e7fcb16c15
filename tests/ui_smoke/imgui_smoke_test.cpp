// Our Dear ImGui build: 32-bit characters, the FreeType rasteriser, and the item
// hooks a GUI test harness records widgets through. Runs headless (no backend).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_test_hooks.h"
#include "misc/freetype/imgui_freetype.h"

namespace {

static_assert(sizeof(ImWchar) == 4, "ImGui must be built with IMGUI_USE_WCHAR32");

constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
constexpr ImWchar kGrinningFace = 0x1F600;  // outside the 16-bit range

struct Recorded {
  HalvicImguiItemEvent::Kind kind;
  ImGuiID id;
  std::string label;
  ImVec2 min, max;
};

void record(void* user, const HalvicImguiItemEvent& e) {
  static_cast<std::vector<Recorded>*>(user)->push_back(
      {e.kind, e.id, e.label != nullptr ? e.label : "", e.min, e.max});
}

class ImguiSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    halvic_imgui_item_hook = nullptr;
    halvic_imgui_item_hook_user = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(ImguiSmoke, FreeTypeBuildsAtlasWithGlyphBeyondBmp) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // FreeType is also the default with IMGUI_ENABLE_FREETYPE; set it to be explicit.
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ASSERT_NE(atlas->AddFontDefault(), nullptr);

  ImFont* symbols = nullptr;
  static const ImWchar ranges[] = {kGrinningFace, kGrinningFace, 0};
  const bool have_symbola = std::filesystem::exists(kSymbola);
  if (have_symbola) symbols = atlas->AddFontFromFileTTF(kSymbola, 18.0f, nullptr, ranges);

  ASSERT_TRUE(atlas->Build());
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_NE(atlas->Fonts[0]->FindGlyphNoFallback(u'A'), nullptr);

  if (!have_symbola) GTEST_SKIP() << kSymbola << " missing (fonts-symbola)";
  ASSERT_NE(symbols, nullptr);
  const ImFontGlyph* g = symbols->FindGlyphNoFallback(kGrinningFace);
  ASSERT_NE(g, nullptr) << "a code point above U+FFFF must keep its own glyph";
  EXPECT_EQ(g->Codepoint, static_cast<unsigned>(kGrinningFace));
  EXPECT_GT(g->X1 - g->X0, 0.0f);
}

TEST_F(ImguiSmoke, FrameReportsButtonThroughItemHook) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  ASSERT_TRUE(io.Fonts->Build());

  std::vector<Recorded> items;
  halvic_imgui_item_hook = &record;
  halvic_imgui_item_hook_user = &items;
  halvic_imgui_enable_item_hooks(nullptr, true);

  // One frame with a window and a button; returns the button's id.
  auto frame = [] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("Smoke");
    EXPECT_FALSE(ImGui::Button("Send##composer"));
    const ImGuiID id = ImGui::GetItemID();
    ImGui::End();
    ImGui::Render();
    return id;
  };

  const ImGuiID button_id = frame();
  ASSERT_NE(button_id, 0u);

  const Recorded* add = nullptr;
  const Recorded* info = nullptr;
  for (const Recorded& r : items) {
    if (r.id != button_id) continue;
    if (r.kind == HalvicImguiItemEvent::Kind::Add) add = &r;
    if (r.kind == HalvicImguiItemEvent::Kind::Info) info = &r;
  }
  ASSERT_NE(add, nullptr) << "ItemAdd hook not called for the button";
  ASSERT_NE(info, nullptr) << "ItemInfo hook not called for the button";
  EXPECT_EQ(info->label, "Send##composer");
  EXPECT_GT(add->max.x, add->min.x);
  EXPECT_GT(add->max.y, add->min.y);
  EXPECT_EQ(info->min.x, add->min.x);
  EXPECT_EQ(info->max.y, add->max.y);

  // A new window stays hidden for its first frame while it measures itself; the
  // second one draws.
  EXPECT_EQ(frame(), button_id);
  ASSERT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);

  // With the flag cleared ImGui stops reporting.
  items.clear();
  halvic_imgui_enable_item_hooks(nullptr, false);
  frame();
  EXPECT_TRUE(items.empty());
}

}  // namespace
