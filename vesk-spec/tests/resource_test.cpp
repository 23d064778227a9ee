/*
 * Checks how resource names become files: which roots are searched, in which order, and which
 * names are refused. Roots from environment variables come before folders near the executable, and
 * each root is tried with the extensions allowed for the kind. A weight suffix such as __bold
 * falls back to the plain name when no root has the exact one. The lookups run against fake
 * sources or a scratch folder, so they do not depend on installed files. The last tests cover
 * folder joins, reading bytes, the process-wide opener and the name types.
 */
#include "vesk_spec/resource.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "../src/resource_roots.hpp"
#include "scratch_support.hpp"

using namespace vesk_spec::resource;
using detail::RootKind;
using detail::RootSources;
using testing::ElementsAre;
using vesk_spec_testing::ScopedEnv;
using vesk_spec_testing::ScratchDir;

namespace fs = std::filesystem;

namespace {

// The lambda hands out pointers into the map's strings. Sharing the map keeps them valid for as
// long as any copy of the lambda exists, and an absent name gives nullptr, as getenv does.
RootSources fake_sources(std::map<std::string, std::string> env, std::optional<fs::path> exe_dir) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(env));
  return RootSources{[shared](const char* name) -> const char* {
                       auto found = shared->find(name);
                       return found == shared->end() ? nullptr : found->second.c_str();
                     },
                     std::move(exe_dir)};
}

TEST(SearchRootsTest, EnvironmentRootsComeFirstThenFoldersBesideTheExecutable) {
  const fs::path exe = "/opt/app/bin";
  // The raster root is set but empty, which counts as not set, so no empty path appears between /i
  // and /a.
  const auto sources = fake_sources(
      {{"VESK_IMAGE_ROOT", "/i"}, {"VESK_ASSET_ROOT", "/a"}, {"VESK_VECTOR_RASTER_ROOT", ""}}, exe);
  EXPECT_THAT(detail::search_roots(RootKind::Images, sources),
              ElementsAre("/i", "/a", exe / "../Resources/images",
                          exe / "../Resources/vectors/raster", exe / "../Resources/assets",
                          exe / "images", exe / "vectors/raster", exe / "assets"));
  // The variables set above belong to other kinds, so the SVG search has just the two folders near
  // the executable.
  EXPECT_THAT(detail::search_roots(RootKind::VectorSvg, sources),
              ElementsAre(exe / "../Resources/vectors/svg", exe / "vectors/svg"));
  // The XAML search has no ../Resources entry; after its variable comes the folder beside the
  // executable.
  EXPECT_THAT(detail::search_roots(RootKind::VectorXaml,
                                   fake_sources({{"VESK_VECTOR_XAML_ROOT", "/x"}}, exe)),
              ElementsAre("/x", exe / "vectors/xaml"));
  // Without an executable folder only the variables count, and the general asset root comes before
  // the piece root.
  EXPECT_THAT(
      detail::search_roots(
          RootKind::Assets,
          fake_sources({{"VESK_PIECE_ASSET_ROOT", "/p"}, {"VESK_ASSET_ROOT", "/a"}}, std::nullopt)),
      ElementsAre("/a", "/p"));
  EXPECT_THAT(detail::search_roots(RootKind::Assets, fake_sources({}, exe)),
              ElementsAre(exe / "../Resources/assets", exe / "Resources/assets", exe / "assets"));
}

class ImageLookupTest : public testing::Test {
 protected:
  ScratchDir dir_;
  // These folders are not created here: a test makes a root by writing into it, which lets some
  // tests start with missing roots. dir_ has to stay declared first, since the paths are built
  // from it.
  std::vector<fs::path> roots_{dir_.path() / "one", dir_.path() / "two"};
  std::optional<fs::path> find(std::string_view name) {
    return detail::find_image_file(name, roots_);
  }
};

TEST_F(ImageLookupTest, ExtensionsAreTriedInOrderOnlyForNamesWithoutOne) {
  dir_.write("one/logo.jpg");
  dir_.write("one/logo.png");
  dir_.write("one/logo.svg");
  // The jpg was written before the png, so the result shows a fixed order of extensions, not the
  // order of creation.
  EXPECT_EQ(find("logo"), dir_.path() / "one/logo.png");
  dir_.write("one/photo.v2.png");
  // The part after the last dot counts as an extension, so .png is not added to a name like this
  // one.
  EXPECT_EQ(find("photo.v2"), std::nullopt);
  EXPECT_EQ(find("logo.jpg"), dir_.path() / "one/logo.jpg");
  dir_.write("two/late.gif");
  dir_.write("two/late.webp");
  EXPECT_EQ(find("late"), dir_.path() / "two/late.gif");
  dir_.mkdir("one/folder.png");
  EXPECT_EQ(find("folder"), std::nullopt);  // a folder is not an image file
}

TEST_F(ImageLookupTest, WeightSuffixFallsBackOnlyAfterEveryRootMissedTheFullName) {
  dir_.write("one/icon.png");
  // No root has the exact name yet, so the suffix is dropped and the plain icon is found.
  EXPECT_EQ(find("icon__bold"), dir_.path() / "one/icon.png");
  dir_.write("two/icon__bold.pdf");
  // The exact name in the second root now beats the plain one in the first, because all roots are
  // searched for the full name before the fallback starts.
  EXPECT_EQ(find("icon__bold"), dir_.path() / "two/icon__bold.pdf");
  // This file would match if dropping the suffix could leave an empty name, so a bare suffix must
  // have no fallback.
  dir_.write("one/.png");
  EXPECT_EQ(find("__bold"), std::nullopt);
}

TEST_F(ImageLookupTest, MissingRootsAndFoldersAreSkippedButLookedAtAgainNextTime) {
  // Neither root exists yet; then the first is a file, not a folder, and the name's sub-folder
  // exists only in the second root.
  EXPECT_EQ(find("sub/logo"), std::nullopt);
  // A file now stands where the first root should be a folder; the search must pass over it and go
  // on to the second root.
  dir_.write("one");
  dir_.write("two/sub/logo.webp");
  EXPECT_EQ(find("sub/logo"), dir_.path() / "two/sub/logo.webp");
  // The fallback keeps the sub-folder and drops just the suffix at the end of the name.
  EXPECT_EQ(find("sub/logo__light"), dir_.path() / "two/sub/logo.webp");
  EXPECT_EQ(find("other/logo"), std::nullopt);
  // A folder made after a miss is searched by the next lookup.
  dir_.write("two/other/logo.bmp");
  EXPECT_EQ(find("other/logo"), dir_.path() / "two/other/logo.bmp");
}

TEST_F(ImageLookupTest, NamesCannotLeaveTheRoots) {
  // This file lies directly beside the two roots, so a single parent step from either would reach
  // it.
  dir_.write("secret.png");
  dir_.write("one/sub/logo.png");
  EXPECT_EQ(find("../secret"), std::nullopt);
  EXPECT_EQ(find("sub/../../secret"), std::nullopt);
  EXPECT_EQ(find((dir_.path() / "secret").string()), std::nullopt);
  // The length of 10 carries the NUL and the x into the view. Cut at the NUL, the name would be
  // sub/logo, which exists, so a null result proves that it was refused.
  EXPECT_EQ(find(std::string_view("sub/logo\0x", 10)), std::nullopt);
  EXPECT_EQ(find("sub/logo"), dir_.path() / "one/sub/logo.png");
  // A single dot is allowed and stays in the result. Path comparison does not normalise, so the
  // expected path needs the dot as well.
  EXPECT_EQ(find("sub/./logo"), dir_.path() / "one/sub/./logo.png");
}

TEST(WeightAliasTest, StemOfWeightSuffixes) {
  EXPECT_EQ(weight_alias("icon__light"), "icon");
  EXPECT_EQ(weight_alias("icon__bold"), "icon");
  // One suffix is removed per call, from the end, so the inner __light remains.
  EXPECT_EQ(weight_alias("a__light__bold"), "a__light");
  // Nothing is left before the suffix, so there is no plain name to fall back to.
  EXPECT_EQ(weight_alias("__bold"), std::nullopt);
  EXPECT_EQ(weight_alias("__light"), std::nullopt);
  EXPECT_EQ(weight_alias("icon"), std::nullopt);
  // The suffix has to end the name exactly; __bolder merely starts like one.
  EXPECT_EQ(weight_alias("icon__bolder"), std::nullopt);
}

// Lookups through the process environment, with no folders beside the test binary.
class EnvironmentLookupTest : public testing::Test {
 protected:
  ScratchDir dir_;
  // Depends on dir_ being declared first, because every value is built from its path.
  ScopedEnv env_{{"VESK_IMAGE_ROOT", (dir_.path() / "images").string()},
                 {"VESK_VECTOR_RASTER_ROOT", std::nullopt},
                 {"VESK_ASSET_ROOT", (dir_.path() / "assets").string()},
                 {"VESK_PIECE_ASSET_ROOT", (dir_.path() / "piece").string()},
                 {"VESK_VECTOR_SVG_ROOT", (dir_.path() / "svg").string()},
                 {"VESK_VECTOR_XAML_ROOT", (dir_.path() / "xaml").string()}};
};

TEST_F(EnvironmentLookupTest, ImageRootWinsOverLaterRoots) {
  dir_.write("assets/logo.png");
  EXPECT_EQ(resolve_image_file("logo"), dir_.path() / "assets/logo.png");
  dir_.write("images/logo.bmp");
  // The same name now exists in both roots, and the image root wins although its file has a later
  // extension and was written second.
  EXPECT_EQ(resolve_image_file("logo"), dir_.path() / "images/logo.bmp");
  EXPECT_EQ(resolve_image_file("missing"), std::nullopt);
}

TEST_F(EnvironmentLookupTest, VectorsUseTheirOwnExtensions) {
  dir_.write("svg/star.svg");
  dir_.write("xaml/star.xamlgeom");
  EXPECT_EQ(resolve_vector_svg(VectorName("star")), dir_.path() / "svg/star.svg");
  EXPECT_EQ(resolve_vector_xaml(VectorName("star")), dir_.path() / "xaml/star.xamlgeom");
  EXPECT_EQ(resolve_vector_svg(VectorName("moon")), std::nullopt);
  // The path would lead back to an existing file inside the root, yet it is refused: a parent step
  // is rejected for its form, wherever it ends.
  EXPECT_EQ(resolve_vector_svg(VectorName("../svg/star")), std::nullopt);
}

TEST_F(EnvironmentLookupTest, VectorWeightsFallBackToThePlainIcon) {
  dir_.write("svg/star.svg");
  // None of the weighted files exists yet, so all three names lead to the plain icon. Once the
  // bold file is written below, the exact name takes over.
  for (const char* name : {"star", "star__light", "star__bold"}) {
    EXPECT_EQ(resolve_vector_svg(VectorName(name)), dir_.path() / "svg/star.svg") << name;
  }
  dir_.write("svg/star__bold.svg");
  EXPECT_EQ(resolve_vector_svg(VectorName("star__bold")), dir_.path() / "svg/star__bold.svg");
  EXPECT_EQ(resolve_vector_svg(VectorName("moon__bold")), std::nullopt);
  EXPECT_EQ(resolve_vector_svg(VectorName("__bold")), std::nullopt);
  // Dropping the suffix must not open a way around the parent-step rule.
  EXPECT_EQ(resolve_vector_svg(VectorName("../svg/star__light")), std::nullopt);
}

TEST_F(EnvironmentLookupTest, AssetPathsAndFolders) {
  // The same name is a file in one root and a folder in the other, which separates the lookups
  // below: the general one takes the first match of either type, while the folder lookup passes
  // over the file.
  dir_.write("assets/data");
  dir_.mkdir("piece/data");
  dir_.write("piece/catalog.json");
  EXPECT_EQ(resolve_resource_path("data"), dir_.path() / "assets/data");
  EXPECT_EQ(resolve_asset_file("catalog.json"), dir_.path() / "piece/catalog.json");
  EXPECT_EQ(resolve_asset_dir("data"), AssetDir((dir_.path() / "piece/data").string()));
  // The name exists, but as a file, and that is not enough for a folder lookup.
  EXPECT_EQ(resolve_asset_dir("catalog.json"), std::nullopt);
  EXPECT_EQ(resolve_resource_path("../assets/data"), std::nullopt);
  EXPECT_EQ(resolve_resource_path("/etc/passwd"), std::nullopt);
}

TEST_F(EnvironmentLookupTest, DefaultOpenMapsTheWholeFile) {
  dir_.write("assets/catalog.json", "{\"apps\":[]}");
  dir_.write("assets/empty", "");
  dir_.mkdir("assets/folder");
  const auto opened = default_open("catalog.json");
  ASSERT_TRUE(opened);
  const std::vector<std::uint8_t> expected{'{', '"', 'a', 'p', 'p', 's', '"', ':', '[', ']', '}'};
  EXPECT_EQ(opened->to_vec(), expected);
  const auto empty = default_open("empty");
  // An empty file opens as a resource of size 0, which callers can tell apart from a missing one.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(default_open("folder"), std::nullopt);
  EXPECT_EQ(default_open("missing"), std::nullopt);
  EXPECT_EQ(default_open("../assets/catalog.json"), std::nullopt);
}

TEST(AssetDirTest, JoinDropsLeadingSlashesAndRefusesParentSteps) {
  const AssetDir dir("/res");
  EXPECT_EQ(dir.join("/a"), "/res/a");
  // All leading slashes go, so an absolute-looking path still ends up below the folder.
  EXPECT_EQ(dir.join("///a"), "/res/a");
  EXPECT_EQ(dir.join("a/b.png"), "/res/a/b.png");
  // An empty path gives the folder itself with a trailing slash.
  EXPECT_EQ(dir.join(""), "/res/");
  EXPECT_EQ(dir.join("../x"), std::nullopt);
  // A parent step is refused at the end as well, even where it would stay inside the folder. Two
  // dots within a longer name, as in the next case, are ordinary characters.
  EXPECT_EQ(dir.join("a/.."), std::nullopt);
  EXPECT_EQ(dir.join("a..b"), "/res/a..b");
}

TEST(ResourceTest, ReadAtCopiesWhatIsLeft) {
  const auto resource = Resource::from_vec({1, 2, 3, 4, 5});
  std::vector<std::uint8_t> buffer(3, 0);
  EXPECT_EQ(resource.read_at(0, buffer), 3u);
  EXPECT_THAT(buffer, ElementsAre(1, 2, 3));
  EXPECT_EQ(resource.read_at(3, buffer), 2u);
  // Two bytes are left from offset 3, so the third slot keeps the 3 of the previous read; callers
  // must go by the returned count.
  EXPECT_THAT(buffer, ElementsAre(4, 5, 3));
  // Offsets at or beyond the end read nothing and are not an error.
  EXPECT_EQ(resource.read_at(5, buffer), 0u);
  EXPECT_EQ(resource.read_at(99, buffer), 0u);
  EXPECT_EQ(resource.read_at(1, std::span<std::uint8_t>()), 0u);
  const Resource copy = resource;  // copies share the bytes
  EXPECT_EQ(copy.bytes().data(), resource.bytes().data());
}

TEST(ResourceOpenerTest, FirstInstalledOpenerServesEveryLookup) {
  // The opener is installed for the whole process and cannot be replaced, so this call succeeds
  // only if nothing in the same process has installed one earlier.
  const bool first = set_resource_opener([](std::string_view path) -> std::optional<Resource> {
    if (path != "hello") return std::nullopt;
    return Resource::from_vec({'h', 'i'});
  });
  EXPECT_TRUE(first);
  // The refused opener would answer every path with an x; the checks below show that it never
  // takes part.
  EXPECT_FALSE(set_resource_opener([](std::string_view) { return Resource::from_vec({'x'}); }));
  const auto hello = resource(AssetName("hello"));
  ASSERT_TRUE(hello);
  EXPECT_THAT(hello->to_vec(), ElementsAre('h', 'i'));
  EXPECT_EQ(resource(AssetName("other")), std::nullopt);
}

TEST(NameTest, NamesWrapTheirString) {
  const VectorName vector("star");
  // A vector name converts to an image name without a cast, so it can be passed where an image is
  // expected.
  const ImageName image = vector;
  EXPECT_EQ(image.str(), "star");
  EXPECT_EQ(to_string(image), "star");
  EXPECT_EQ(FontFamily("Inter"), FontFamily(std::string("Inter")));
  EXPECT_LT(AssetName("a"), AssetName("b"));
}

}  // namespace
