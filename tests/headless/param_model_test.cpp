// The parameter model on its own, with a stand-in for the effect's
// arbitrary-data calls: values between keyframes, and which handles the
// model gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "param_model.h"

namespace {

using mv::headless::HandleSuite;
using mv::headless::ParamModel;

// Arbitrary data is a host handle holding one double; interpolation blends it.
class Doubles final : public mv::headless::ArbitraryData {
public:
    // Keeps a reference, not a copy, so the suite must outlive this object.
    explicit Doubles(HandleSuite &handles) : handles_(handles) {}
    // Returns a new handle that belongs to the caller. The value is copied in bytewise, and the
    // lock is held just for that copy.
    PF_ArbitraryH Make(double v)
    {
        PF_Handle h = handles_.table()->host_new_handle(sizeof v);
        std::memcpy(handles_.table()->host_lock_handle(h), &v, sizeof v);
        handles_.table()->host_unlock_handle(h);
        return h;
    }
    double Read(PF_ArbitraryH h) const
    {
        double v = 0;
        // Works on the bytes the suite returns rather than locking the handle. The handle must
        // hold at least a double's worth of bytes, as those from Make do, because the size isn't
        // checked here.
        const std::vector<std::uint8_t> bytes = handles_.Bytes(h);
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
    PF_Err ArbDispose(PF_ArbitraryH h) override
    {
        // Noted before the handle is released, so tests can ask afterwards whether the model gave
        // it back. The set keeps handle values, not contents, so a recorded handle must not be
        // read again.
        disposed.insert(h);
        handles_.table()->host_dispose_handle(h);
        return PF_Err_NONE;
    }
    PF_Err ArbCopy(PF_ArbitraryH src, PF_ArbitraryH &out) override
    {
        // A copy gets a handle of its own, so disposing of either one leaves the other usable.
        out = Make(Read(src));
        return PF_Err_NONE;
    }
    PF_Err ArbInterp(PF_ArbitraryH left, PF_ArbitraryH right, double t, PF_ArbitraryH &out) override
    {
        // Linear blend into a new handle, leaving both inputs untouched: 2 and 6 at t = 0.5 give 2
        // + 4 * 0.5 = 4.
        out = Make(Read(left) + (Read(right) - Read(left)) * t);
        return PF_Err_NONE;
    }
    PF_Err ArbCompare(PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult &out) override
    {
        // Exact comparison with no tolerance, and no ordering is reported.
        out = Read(a) == Read(b) ? PF_ArbCompare_EQUAL : PF_ArbCompare_NOT_EQUAL;
        return PF_Err_NONE;
    }
    PF_Err ArbPrint(PF_ArbitraryH h, std::string &out) override
    {
        out = std::to_string(Read(h));
        return PF_Err_NONE;
    }
    std::set<PF_ArbitraryH> disposed;

private:
    HandleSuite &handles_;
};

// One parameter of each kind under test. The tests address them by index, so the order of the Add
// calls matters.
class ParamModelTest : public ::testing::Test {
protected:
    ParamModelTest()
    {
        PF_ParamDef slider{};
        slider.param_type = PF_Param_FLOAT_SLIDER;
        model_.Add(slider);  // 0
        PF_ParamDef point{};
        point.param_type = PF_Param_POINT;
        model_.Add(point);  // 1
        PF_ParamDef popup{};
        popup.param_type = PF_Param_POPUP;
        popup.u.pd.namesptr = "A|B|C";
        model_.Add(popup);  // 2
        PF_ParamDef arb{};
        arb.param_type = PF_Param_ARBITRARY_DATA;
        model_.Add(arb);  // 3
    }
    // Runs before the members are destroyed, while the callbacks and the handle suite that
    // disposal needs still exist.
    ~ParamModelTest() override { model_.DisposeAll(); }

    // Declaration order matters: arb_ refers to handles_, and model_ to both, so they are built in
    // this order and destroyed in reverse.
    HandleSuite handles_;
    Doubles arb_{handles_};
    ParamModel model_{arb_, handles_};
};

TEST_F(ParamModelTest, ValuesBetweenKeyframesBlendOrHoldByType)
{
    // Starting from the stored definition keeps its other fields, such as the popup's names, which
    // are checked below.
    PF_ParamDef v = model_.at(0).def;
    v.u.fs_d.value = 10;
    model_.SetValue(0, v, true, 0);
    v.u.fs_d.value = 30;
    model_.SetValue(0, v, true, 20);
    v = model_.at(1).def;
    v.u.td.x_value = 0;
    // Point coordinates are 16.16 fixed point, so 100 << 16 is 100 pixels.
    v.u.td.y_value = 100 << 16;
    model_.SetValue(1, v, true, 0);
    v.u.td.x_value = 40 << 16;
    v.u.td.y_value = 0;
    model_.SetValue(1, v, true, 20);
    v = model_.at(2).def;
    v.u.pd.value = 1;
    model_.SetValue(2, v, true, 0);
    v.u.pd.value = 3;
    model_.SetValue(2, v, true, 20);

    struct Case {
        A_long time;
        double slider;
        PF_Fixed x, y;
        A_long popup;
    };
    // Time 5 is a quarter of the way from 0 to 20: slider 10 + 20 * 0.25 = 15, x 40 * 0.25 = 10, y
    // 100 * 0.75 = 75. The popup can't blend, so it holds 1 up to time 19 and turns to 3 at the
    // key itself. Times -5 and 90 take the nearest key's value.
    for (const Case &c : {Case{-5, 10, 0, 100 << 16, 1}, Case{0, 10, 0, 100 << 16, 1},
                          Case{5, 15, 10 << 16, 75 << 16, 1}, Case{19, 29, 38 << 16, 5 << 16, 1},
                          Case{20, 30, 40 << 16, 0, 3}, Case{90, 30, 40 << 16, 0, 3}}) {
        EXPECT_DOUBLE_EQ(model_.ValueAt(0, c.time).u.fs_d.value, c.slider) << c.time;
        EXPECT_EQ(model_.ValueAt(1, c.time).u.td.x_value, c.x) << c.time;
        EXPECT_EQ(model_.ValueAt(1, c.time).u.td.y_value, c.y) << c.time;
        EXPECT_EQ(model_.ValueAt(2, c.time).u.pd.value, c.popup) << c.time;
        EXPECT_STREQ(model_.ValueAt(2, c.time).u.pd.namesptr, "A|B|C") << c.time;
    }
}

TEST_F(ParamModelTest, AnInterpolatedValueIsTheCallersAndStoredOnesStayTheModels)
{
    PF_ParamDef v = model_.at(3).def;
    v.u.arb_d.value = arb_.Make(2.0);
    const PF_ArbitraryH left = v.u.arb_d.value;
    model_.SetValue(3, v, true, 0);
    v.u.arb_d.value = arb_.Make(6.0);
    model_.SetValue(3, v, true, 10);

    PF_ParamDef mid = model_.ValueAt(3, 5);
    // Saved before DisposeValue, so the check afterwards doesn't depend on what that call leaves
    // in mid.
    const PF_ArbitraryH made = mid.u.arb_d.value;
    EXPECT_DOUBLE_EQ(arb_.Read(made), 4.0);
    model_.DisposeValue(3, mid);
    EXPECT_EQ(arb_.disposed.count(made), 1u);

    // On a keyframe the model hands out its stored handle instead of a new one, so DisposeValue
    // has to tell the two apart and leave this one alive.
    PF_ParamDef at_key = model_.ValueAt(3, 0);
    EXPECT_EQ(at_key.u.arb_d.value, left);
    model_.DisposeValue(3, at_key);
    EXPECT_EQ(arb_.disposed.count(left), 0u);
    EXPECT_TRUE(model_.at(3).Holds(left));
}

TEST_F(ParamModelTest, OverwritesOutsideTheHistoryAreAnnounced)
{
    int announced = 0;
    model_.on_overwrite = [&announced]() { ++announced; };
    model_.SetArbBytes(3, std::vector<std::uint8_t>(sizeof(double), 0), true, 0);
    EXPECT_EQ(announced, 1);
    // The count must stay at 1 here.
    model_.Slot(3, 0, true);  // a slot read for a write the history records
    EXPECT_EQ(announced, 1);
    ASSERT_EQ(model_.AddKeyframe(3, 5), PF_Err_NONE);
    EXPECT_EQ(announced, 2);
    ASSERT_EQ(model_.AddKeyframe(3, 9), PF_Err_NONE);
    // Keys at 0, 5 and 9 now hold equal values. The count rises from 2 to 4 across the second
    // AddKeyframe and this collapse.
    ASSERT_EQ(model_.CollapseEqualKeyframes(3), PF_Err_NONE);
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(model_.at(3).keys.size(), 2u);  // the equal middle one is gone
}

}  // namespace
