// Client-supplied positions and values are checked against the record's member list before
// anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processor/ProcessorStorage.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "modulation/ModulatorStorage.h"
#include "utils/MemberWrites.h"

namespace
{
using namespace klvn;
using dsp::processor::ProcessorStorage;
using engine::Group;
using engine::Part;
using engine::Zone;
using modulation::ModulatorStorage;
using modulation::modulators::AdsrStorage;
using C = MemberWriteCheck;

// constexpr because both constants are passed as template arguments to check below.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A plain function pointer lets rows for different record and value types share one table.
struct Case
{
    const char* what;
    C (*check)();
    C expected;
};

// Position and value are template arguments, so each combination becomes a function without
// parameters that fits Case::check. V(Value) gives the literal the type under test: the int 3 is
// checked as int32_t in one row and as int16_t in another.
template <typename R, typename V, int64_t Position, auto Value> C check()
{
    return checkMemberWrite<R>(Position, V(Value));
}

// Positions are byte offsets into the record, and the value's type must match the member found
// there. The envelope's attack is a float at 4 and fills bytes 4 to 7, so a float at 6 is no
// member. A float at 36 is refused as well, since an int32_t member starts there. NO_SUCH_MEMBER
// thus covers a wrong type and a member closed to single writes, while OUT_OF_RANGE means the
// member was found but the value was not allowed: gate mode takes 3 and refuses 4.
const Case cases[] = {
    {"envelope attack", &check<AdsrStorage, float, 4, 0.2f>, C::OK},
    {"envelope float inside a float", &check<AdsrStorage, float, 6, 0.2f>, C::NO_SUCH_MEMBER},
    {"envelope float onto the gate mode", &check<AdsrStorage, float, 36, 1.f>, C::NO_SUCH_MEMBER},
    {"envelope float past the record", &check<AdsrStorage, float, 48, 1.f>, C::NO_SUCH_MEMBER},
    {"envelope negative position", &check<AdsrStorage, float, -4, 1.f>, C::NO_SUCH_MEMBER},
    {"envelope huge position", &check<AdsrStorage, float, int64_t{1} << 40, 1.f>,
     C::NO_SUCH_MEMBER},
    {"envelope NaN", &check<AdsrStorage, float, 4, nan>, C::NOT_FINITE},
    {"envelope infinity", &check<AdsrStorage, float, 16, inf>, C::NOT_FINITE},
    {"envelope temposync", &check<AdsrStorage, bool, 41, true>, C::OK},
    {"envelope bool in padding", &check<AdsrStorage, bool, 42, true>, C::NO_SUCH_MEMBER},
    {"envelope gate mode 3", &check<AdsrStorage, int32_t, 36, 3>, C::OK},
    {"envelope gate mode 4", &check<AdsrStorage, int32_t, 36, 4>, C::OUT_OF_RANGE},
    {"modulator shape 9", &check<ModulatorStorage, int16_t, 0, 9>, C::OK},
    {"modulator shape 10", &check<ModulatorStorage, int16_t, 0, 10>, C::OUT_OF_RANGE},
    {"modulator shape -1", &check<ModulatorStorage, int16_t, 0, -1>, C::OUT_OF_RANGE},
    {"modulator trigger 5", &check<ModulatorStorage, int16_t, 2, 5>, C::OUT_OF_RANGE},
    {"modulator step count 0", &check<ModulatorStorage, int16_t, 148, 0>, C::OUT_OF_RANGE},
    {"modulator step count 32", &check<ModulatorStorage, int16_t, 148, 32>, C::OK},
    {"modulator last step value", &check<ModulatorStorage, float, 144, 0.5f>, C::OK},
    {"modulator int16 onto a float", &check<ModulatorStorage, int16_t, 4, 1>, C::NO_SUCH_MEMBER},
    {"modulator unipolar", &check<ModulatorStorage, bool, 180, true>, C::OK},
    {"modulator bool onto the rate", &check<ModulatorStorage, bool, 4, true>, C::NO_SUCH_MEMBER},
    {"group oversample 3", &check<Group::GroupOutputInfo, int16_t, 18, 3>, C::OUT_OF_RANGE},
    {"group routing 6", &check<Group::GroupOutputInfo, int16_t, 20, 6>, C::OK},
    {"group play mode 4", &check<Group::GroupOutputInfo, int32_t, 56, 4>, C::OUT_OF_RANGE},
    {"group mute", &check<Group::GroupOutputInfo, bool, 16, true>, C::OK},
    {"zone routing 7", &check<Zone::ZoneOutputInfo, int16_t, 10, 7>, C::OUT_OF_RANGE},
    {"zone root key 128", &check<Zone::ZoneMappingData, int16_t, 0, 128>, C::OUT_OF_RANGE},
    {"zone velocity end 127", &check<Zone::ZoneMappingData, int16_t, 12, 127>, C::OK},
    {"processor type is not written piecewise", &check<ProcessorStorage, int32_t, 4, 3>,
     C::NO_SUCH_MEMBER},
    {"processor int parameter", &check<ProcessorStorage, int32_t, 80, -7>, C::OK},
    {"processor last deactivation flag", &check<ProcessorStorage, bool, 60, true>, C::OK},
    {"processor bool in padding", &check<ProcessorStorage, bool, 61, true>, C::NO_SUCH_MEMBER},
    {"processor stream version", &check<ProcessorStorage, int16_t, 88, 2>, C::NO_SUCH_MEMBER},
    {"part configuration is replaced whole", &check<Part::PartConfiguration, float, 32, 0.5f>,
     C::NO_SUCH_MEMBER},
};

TEST(MemberWrites, PositionsKindsAndValuesAreChecked)
{
    // EXPECT rather than ASSERT keeps the loop going after a failed row, and the row's text tells
    // which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(c.check(), c.expected) << c.what;
}

TEST(MemberWrites, WriteStoresTheValueAtItsMember)
{
    ModulatorStorage s;
    // The copy is changed by member name and the original by position; comparing whole records
    // then also catches a write that lands on another member.
    ModulatorStorage expected = s;
    writeMember(s, 180, true);
    // The argument's type selects the kind of member, so the 7 has to be an int16_t; a bare 7
    // would be an int.
    writeMember(s, 0, int16_t{7});
    writeMember(s, 188, 0.25f);
    expected.curveLfoStorage.unipolar = true;
    expected.modulatorShape = ModulatorStorage::ModulatorShape::lshn;
    expected.envLfoStorage.attack = 0.25f;
    EXPECT_EQ(s, expected);
}

TEST(MemberWrites, ByteRangesCoverOnlyWholeWritableMembers)
{
    using V = Zone::SingleVariant;
    struct Range
    {
        // Signed, so that a position before the record can be tried.
        int64_t position;
        uint64_t size;
        bool accepted;
    };
    // Padding may be covered along with a whole member but not alone: 152+8 takes the member at
    // 152 to 155 and the padding from 156 to 159, while 156+4 holds padding only. 136+20 ends at
    // 156, exactly on a member's end. 150+20 would end at 170, beyond the 160 bytes of the record.
    // In the last row position plus size wraps around in 64 bits: 8 plus the largest uint64_t
    // gives 7, which a check on the plain sum would take for an end inside the record.
    for (const auto r : {Range{136, 4, true}, Range{136, 20, true}, Range{72, 32, true},
                         Range{152, 8, true}, Range{137, 2, false}, // cuts a member
                         Range{0, 1, false},                        // the in-use flag
                         Range{8, 64, false},                       // the sample identity
                         Range{0, 160, false},                      // everything
                         Range{156, 4, false},                      // padding only
                         Range{150, 20, false},                     // past the end
                         Range{-1, 4, false}, Range{136, 0, false},
                         Range{8, std::numeric_limits<uint64_t>::max(), false}})
        EXPECT_EQ(checkMemberRange<V>(r.position, r.size), r.accepted)
            << r.position << "+" << r.size;
}
} // namespace
