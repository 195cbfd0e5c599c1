// The GIF encoder, checked by decoding its output with an independent
// decoder (stb_image), and the BMP and GIF files of page images.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "platform/office/pageimage.h"
#include "tests/support/tempdir.h"

namespace {

// Encodes, decodes and compares each pixel with its palette colour.
void ExpectRoundTrip(const std::vector<unsigned char>& rgb, int w, int h) {
    const std::string gif = platform::EncodeGif(rgb.data(), w, h);
    ASSERT_FALSE(gif.empty());
    int dw = 0, dh = 0, n = 0;
    unsigned char* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(gif.data()),
                                                   static_cast<int>(gif.size()), &dw, &dh, &n, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    size_t wrong = 0;
    if (dw == w && dh == h) {
        for (int i = 0; i < w * h; ++i) {
            const unsigned char* p = &rgb[i * 3];
            unsigned char want[3];
            platform::GifPaletteColour(platform::GifPaletteIndex(p[0], p[1], p[2]), want);
            wrong +=
                decoded[i * 3] != want[0] || decoded[i * 3 + 1] != want[1] || decoded[i * 3 + 2] != want[2];
        }
    }
    EXPECT_EQ(wrong, 0u);
    stbi_image_free(decoded);
}

TEST(GifEncoder, NoiseFillsTheCodeTableAndStartsItAgain) {
    // Random colours defeat compression, so the table runs full many times
    // and every code width from 9 to 12 bits is used.
    std::mt19937 rng(7);
    const int w = 301, h = 257;
    std::vector<unsigned char> rgb(w * h * 3);
    for (auto& b : rgb) b = static_cast<unsigned char>(rng());
    ExpectRoundTrip(rgb, w, h);
}

TEST(GifEncoder, PageLikeImagesAndTinyOnes) {
    // White with dark text-like runs and a grey band: long repeated strings.
    const int w = 800, h = 600;
    std::vector<unsigned char> page(w * h * 3, 255);
    for (int y = 100; y < 500; y += 20)
        for (int x = 50; x < 750; ++x)
            if ((x / 7 + y) % 3) std::fill_n(&page[(y * w + x) * 3], 3, 0);
    for (int x = 0; x < w; ++x) std::fill_n(&page[(550 * w + x) * 3], 3, 128);
    ExpectRoundTrip(page, w, h);
    ExpectRoundTrip({10, 200, 30}, 1, 1);
    ExpectRoundTrip(std::vector<unsigned char>(2 * 3, 0), 2, 1);
}

TEST(GifEncoder, PaletteKeepsBlackWhiteAndGreysExact) {
    for (int v : {0, 255}) {
        unsigned char c[3];
        platform::GifPaletteColour(platform::GifPaletteIndex(v, v, v), c);
        EXPECT_EQ(c[0], v);
        EXPECT_EQ(c[1], v);
        EXPECT_EQ(c[2], v);
    }
    // A mid grey is not pushed to a tinted cube colour.
    unsigned char c[3];
    platform::GifPaletteColour(platform::GifPaletteIndex(120, 120, 120), c);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(c[1], c[2]);
    EXPECT_LE(std::abs(c[0] - 120), 4);
}

TEST(GifEncoder, RefusesSizesGifCannotHold) {
    unsigned char px[3] = {0, 0, 0};
    EXPECT_TRUE(platform::EncodeGif(px, 0, 1).empty());
    EXPECT_TRUE(platform::EncodeGif(px, 1, 0).empty());
    EXPECT_TRUE(platform::EncodeGif(px, 70000, 1).empty());
}

}  // namespace

// Page images are the user's documents: BMP and GIF files come out private
// to the user whatever the umask, and decode to the page's size.
TEST(PageImageFiles, BmpAndGifAreWrittenPrivateWhateverTheUmask) {
    testsupport::TempDir dir("pageimage");
    const std::string png = dir.File("page.png");
    const std::vector<unsigned char> rgb(6 * 4 * 3, 0x80);
    ASSERT_NE(stbi_write_png(png.c_str(), 6, 4, 3, rgb.data(), 6 * 3), 0);

    const struct {
        const char* name;
        bool (*convert)(const std::string&, const std::string&);
    } cases[] = {{"page.bmp", platform::PngToBmp}, {"page.gif", platform::PngToGif}};
    struct OpenUmask {
        const mode_t old = umask(0);
        ~OpenUmask() { umask(old); }
    } openUmask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(c.name);
        ASSERT_TRUE(c.convert(png, out));
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        int w = 0, h = 0, n = 0;
        unsigned char* decoded = stbi_load(out.c_str(), &w, &h, &n, 3);
        EXPECT_NE(decoded, nullptr);
        stbi_image_free(decoded);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
    }
}
