/*
 * Checks the drawn icon's alpha at three sizes, and that the window shows and hands out the
 * application's icon.
 */
#include "app/AppIcon.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "tests/app/main_window_fixture.h"

namespace {

TEST(AppIcon, IsOpaqueInsideAndTransparentAtTheRoundedCorners) {
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    const std::vector<uint32_t> pixels = DrawAppIcon(size);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(size * size));
    // The top byte of a pixel is its alpha, and 0 is fully transparent.
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[static_cast<size_t>(size * size - 1)] >> 24, 0u);
    // Row size/2, column size/2: for 16 that is index 136.
    EXPECT_EQ(pixels[static_cast<size_t>(size / 2 * size + size / 2)] >> 24, 255u);
  }
}

TEST_F(MainWindowTest, TheWindowCarriesTheApplicationIcon) {
  EXPECT_NE(AfxGetApp()->LoadIcon(IDR_MAINFRAME), nullptr);
  EXPECT_FALSE(WidgetOf(dialog)->windowIcon().isNull());
  // The icon is also what a minimised window is dragged by.
  EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON),
            reinterpret_cast<LRESULT>(AfxGetApp()->LoadIcon(IDR_MAINFRAME)));
}

}  // namespace
