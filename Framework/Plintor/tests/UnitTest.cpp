/*
 * Tests Unit's conversions: stored values scaled to display values and back, printed as text with
 * the unit symbol, read back from text, and independent of the process's numeric locale.
 * GermanNumericLocale switches LC_NUMERIC to a decimal-comma locale for one test. It restores the
 * locale and LOCPATH when it is destroyed.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "Plintor/Unit.h"
#include "TestSupport/TestEnvironment.h"

extern char** environ;

using namespace Kavro;

namespace {

// The unit is held by reference, which works because each definition is one lasting object, as the
// last test checks.
struct UnitCase {
    const Unit& unit;
    double stored;
    double display;
    const char* text;
};

}  // namespace

TEST(UnitTest, DisplayValuesAndTextFromStoredValues) {
    // Worked numbers: millimetres scale by 1000 (0.0002 gives 0.2), percent by 100, and degrees
    // take radians (pi/4 gives 45). The text is rounded, so 1.5708 shows as "90" with the degree
    // sign, and -0.01 Celsius shows as "0" with no minus sign. The literals are split after the
    // hex escape so the following "C" is not read as another hex digit.
    const UnitCase cases[] = {
        {UnitDefinitions::Millimeters(), 0.0002, 0.2, "0.2 mm"},
        {UnitDefinitions::Millimeters(), 0.4, 400.0, "400 mm"},
        {UnitDefinitions::Millimeters(), 0.00012346, 0.12346, "0.1235 mm"},
        {UnitDefinitions::Millimeters(), -0.001, -1.0, "-1 mm"},
        {UnitDefinitions::MillimetersPerSecond(), 0.06, 60.0, "60 mm/s"},
        {UnitDefinitions::MillimetersPerSecond(), 0.0125, 12.5, "12.5 mm/s"},
        {UnitDefinitions::Percent(), 0.2, 20.0, "20 %"},
        {UnitDefinitions::Percent(), 1.0, 100.0, "100 %"},
        {UnitDefinitions::Percent(), 0.155, 15.5, "15.5 %"},
        {UnitDefinitions::Degrees(), std::numbers::pi / 4, 45.0, "45\xC2\xB0"},
        {UnitDefinitions::Degrees(), 1.5708, 90.0002104, "90\xC2\xB0"},
        {UnitDefinitions::Celsius(), 210.0, 210.0,
         "210 \xC2\xB0"
         "C"},
        {UnitDefinitions::Celsius(), 60.26, 60.26,
         "60.3 \xC2\xB0"
         "C"},
        {UnitDefinitions::Celsius(), -0.01, -0.01,
         "0 \xC2\xB0"
         "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(c.unit.toDisplayValue(c.stored), c.display, 1e-6);
        // Converting back from the display value must land within 1e-12 of the stored value.
        EXPECT_NEAR(c.unit.fromDisplayValue(c.unit.toDisplayValue(c.stored)), c.stored, 1e-12);
        EXPECT_EQ(c.unit.toString(c.stored), StringView(c.text));
    }
}

TEST(UnitTest, ReadsDisplayTextBack) {
    const Unit& mm = UnitDefinitions::Millimeters();
    EXPECT_DOUBLE_EQ(mm.fromString("0.2 mm"), 0.0002);
    EXPECT_DOUBLE_EQ(mm.fromString(" 0.2mm "), 0.0002);
    // Text without a symbol is read in display units, so 12 gives 0.012 stored.
    EXPECT_DOUBLE_EQ(mm.fromString("12"), 0.012);
    EXPECT_DOUBLE_EQ(mm.fromString("+1"), 0.001);
    EXPECT_DOUBLE_EQ(UnitDefinitions::Percent().fromString("20 %"), 0.2);
    EXPECT_NEAR(UnitDefinitions::Degrees().fromString("90\xC2\xB0"), std::numbers::pi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(UnitDefinitions::Celsius().fromString("215 \xC2\xB0"
                                                           "C"),
                     215.0);
    // Empty text, a symbol alone, a decimal comma, another unit, hex and doubled signs all give
    // NaN rather than a partial number.
    for (const char* bad : {"", "mm", "abc", "1.2.3", "1,5", "12 cm", "0x10", "+-1", "++1 mm"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(std::isnan(mm.fromString(bad)));
    }
}

// Many decimals and a huge value still give the whole number, never stray bytes.
TEST(UnitTest, ManyDecimalsOfHugeValues) {
    struct Case {
        double stored;
        u8 decimals;
    };
    const Case cases[] = {
        {1e300, 255}, {-1.7976931348623157e308, 255}, {1e300, 100}, {0.1, 255}, {-5e-324, 255}};
    for (const Case& c : cases) {
        // The last argument is the case's decimal count, up to 255. With values near the double
        // range this makes very long number texts.
        const Unit wide("Wide", "w", 1.0, 0.0, c.decimals);
        const String text = wide.toNumberString(c.stored);
        ASSERT_FALSE(text.empty()) << c.stored;
        for (char ch : text) {
            ASSERT_TRUE((ch >= '0' && ch <= '9') || ch == '.' || ch == '-') << text.c_str();
        }
        EXPECT_DOUBLE_EQ(wide.fromString(text), c.stored) << text.c_str();
    }
}

TEST(UnitTest, NotANumberShowsAsEmptyText) {
    // NaN prints as empty text, while toNumberString gives the scaled number without its symbol.
    EXPECT_TRUE(UnitDefinitions::Celsius().toString(std::nan("")).empty());
    EXPECT_EQ(UnitDefinitions::Percent().toNumberString(0.2), StringView("20"));
}

namespace {

// Switches LC_NUMERIC to a German locale (decimal comma) for the life of the object, compiling
// it into a temporary folder when the system has none installed.
class GermanNumericLocale {
public:
    GermanNumericLocale() {
        // The name setlocale returns may be overwritten by the next call, so it is copied, and a
        // null result falls back to "C".
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        m_saved = old ? old : "C";
        if (select()) {
            return;
        }
        const auto folder = Kavro::Test::MakeTempDir("locale");
        const std::string target = (folder / "de_DE.UTF-8").string();
        // If localedef cannot be started, the object stays inactive and the test is skipped.
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An existing LOCPATH is kept so the destructor can put it back instead of removing it.
        if (const char* locpath = std::getenv("LOCPATH")) {
            m_old_locpath = locpath;
            m_had_locpath = true;
        }
        setenv("LOCPATH", folder.c_str(), 1);
        m_set_locpath = true;
        select();
    }
    ~GermanNumericLocale() {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (m_set_locpath) {
            m_had_locpath ? setenv("LOCPATH", m_old_locpath.c_str(), 1) : unsetenv("LOCPATH");
        }
    }
    bool active() const { return m_active; }

private:
    bool select() {
        // The object counts as active only when the locale loads and really uses a comma as its
        // decimal point.
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") &&
                   std::string(std::localeconv()->decimal_point) == ",";
        return m_active;
    }

    std::string m_saved;
    std::string m_old_locpath;
    bool m_had_locpath = false;
    bool m_set_locpath = false;
    bool m_active = false;
};

}  // namespace

TEST(UnitTest, TextIgnoresTheProcessLocale) {
    // Qt programs take the user's locale, which may use a decimal comma.
    GermanNumericLocale german;
    if (!german.active()) {
        GTEST_SKIP() << "no German locale available";
    }
    EXPECT_EQ(UnitDefinitions::Millimeters().toString(0.0002), StringView("0.2 mm"));
    EXPECT_DOUBLE_EQ(UnitDefinitions::Millimeters().fromString("0.2"), 0.0002);
    // The comma form stays invalid even under this locale.
    EXPECT_TRUE(std::isnan(UnitDefinitions::Millimeters().fromString("0,2")));
}

TEST(UnitTest, DefinitionsAreStableObjects) {
    // Each call returns the same object.
    EXPECT_EQ(&UnitDefinitions::Millimeters(), &UnitDefinitions::Millimeters());
    EXPECT_FALSE(UnitDefinitions::Millimeters() == UnitDefinitions::MillimetersPerSecond());
    EXPECT_EQ(UnitDefinitions::Percent().symbol(), StringView("%"));
}
