// The registry of device contexts: handles find their DC until they are
// unregistered, are never handed out twice, and carry the printing flag.
#include "varnik/ui/dcregistry.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

using namespace varnik::ui;

TEST(DcRegistry, HandlesFindTheirDcUntilUnregistered) {
    ASSERT_TRUE(startWxForTests()) << "needs a display (xvfb-run)";
    wxBitmap a(8, 8, 24), b(8, 8, 24);
    wxMemoryDC first(a), second(b);
    const DcHandle h1 = registerDc(first), h2 = registerDc(second);
    EXPECT_NE(h1, 0u);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(findDc(h1), &first);
    EXPECT_EQ(findDc(h2), &second);
    EXPECT_EQ(findDc(0), nullptr);

    EXPECT_FALSE(isDcPrinting(h1));
    EXPECT_TRUE(setDcPrinting(h1, true));
    EXPECT_TRUE(isDcPrinting(h1));
    EXPECT_FALSE(isDcPrinting(h2));

    unregisterDc(h1);
    EXPECT_EQ(findDc(h1), nullptr);
    EXPECT_FALSE(setDcPrinting(h1, true));
    EXPECT_FALSE(isDcPrinting(h1));
    // The same DC again gets a new handle: the old one stays dead.
    const DcHandle h3 = registerDc(first);
    EXPECT_NE(h3, h1);
    EXPECT_EQ(findDc(h1), nullptr);
    EXPECT_EQ(findDc(h3), &first);
    unregisterDc(h3);
    unregisterDc(h2);
    unregisterDc(h2); // twice: ignored
    EXPECT_EQ(findDc(h2), nullptr);
}
