// The parameter table as the one map from a parameter to its field of the
// look: each field set by exactly the parameters that should set it, and the
// look's own initial values the table's defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalogue/Catalogue.h"
#include "render/Look.h"
#include "render/Parameters.h"

namespace filmsim {
namespace {

TEST(ParameterTable, EachParameterOfAKindHasTheFieldOfItsKindAndNoOther)
{
    // Member pointers compare for equality only.
    std::vector<float LookParams::*> sliders;
    std::vector<bool LookParams::*> toggles;
    std::vector<int32_t LookParams::*> stockSetters;
    auto fresh = [](const auto& seen, auto field) { return std::find(seen.begin(), seen.end(), field) == seen.end(); };
    for (const ParamDesc& d : parameterTable()) {
        SCOPED_TRACE(std::string(d.key));
        const int fields = (d.slider != nullptr) + (d.toggle != nullptr) + (d.stockID != nullptr) +
                           (d.colour != nullptr);
        EXPECT_EQ(fields, 1);
        switch (d.kind) {
        case ParamKind::FloatSlider:
            ASSERT_NE(d.slider, nullptr);
            EXPECT_TRUE(fresh(sliders, d.slider)) << "two sliders set one field";
            sliders.push_back(d.slider);
            break;
        case ParamKind::Toggle:
            ASSERT_NE(d.toggle, nullptr);
            EXPECT_TRUE(fresh(toggles, d.toggle)) << "two toggles set one field";
            toggles.push_back(d.toggle);
            break;
        case ParamKind::Popup:
        case ParamKind::IntSlider:
            ASSERT_NE(d.stockID, nullptr);
            stockSetters.push_back(d.stockID);
            break;
        case ParamKind::Color:
            EXPECT_NE(d.colour, nullptr);
            break;
        }
    }
    EXPECT_EQ(sliders.size(), 7u);
    EXPECT_EQ(toggles.size(), 2u);
    // A pop-up and its stock ID slider, for the film and for the paper.
    EXPECT_EQ(stockSetters.size(), 4u);
    EXPECT_EQ(std::count(stockSetters.begin(), stockSetters.end(), &LookParams::filmID), 2);
    EXPECT_EQ(std::count(stockSetters.begin(), stockSetters.end(), &LookParams::paperID), 2);
}

TEST(ParameterTable, DefaultLookIsTheTablesDefaultsAsAreTheLooksOwnInitialValues)
{
    const LookParams defaults = defaultLookParams();
    const LookParams initial;
    for (const ParamDesc& d : parameterTable()) {
        SCOPED_TRACE(std::string(d.key));
        if (d.slider != nullptr) {
            EXPECT_EQ(defaults.*d.slider, static_cast<float>(d.defaultValue));
            EXPECT_EQ(initial.*d.slider, defaults.*d.slider);
        }
        if (d.toggle != nullptr) {
            EXPECT_EQ(initial.*d.toggle, d.defaultValue != 0.0);
            // The front ends' channel mode follows the film.
            if (d.id != kParamRGB) {
                EXPECT_EQ(defaults.*d.toggle, initial.*d.toggle);
            }
        }
        if (d.colour != nullptr) {
            for (double c : defaults.*d.colour)
                EXPECT_EQ(c, d.defaultValue);
            EXPECT_EQ(initial.*d.colour, defaults.*d.colour);
        }
    }
    EXPECT_EQ(defaults.filmID, kFrontEndFilmID);
    EXPECT_EQ(defaults.paperID, kFrontEndPaperID);
    EXPECT_EQ(defaults.rgb, rgbFor(ChannelMode::FromFilm, kFrontEndFilmID));
}

}  // namespace
}  // namespace filmsim
