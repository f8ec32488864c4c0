// The bus-effect types the sampler builds from the maker's effects, and the table of their
// builders that `createBusEffect` consults.
#include <array>
#include <memory>

#include <nxa/effects/bonsai/Bonsai.h>
#include <nxa/effects/delay/Delay.h>
#include <nxa/effects/flanger/Flanger.h>
#include <nxa/effects/floatydelay/FloatyDelay.h>
#include <nxa/effects/nimbus/Nimbus.h>
#include <nxa/effects/phaser/Phaser.h>
#include <nxa/effects/reverb1/Reverb1.h>
#include <nxa/effects/reverb2/Reverb2.h>
#include <nxa/effects/rotary/RotarySpeaker.h>
#include <nxa/effects/treemonster/TreeMonster.h>

#include "engine/BusEffectConfig.h"
#include "engine/BusEffectTypes.h"
#include "engine/Engine.h"

namespace klvn::engine
{
namespace dtl
{
// The ratio is relative to 120: a host tempo of 90 gives 0.75 and one of 150 gives 1.25. An effect
// built outside an engine falls back to 120, so its ratio is 1, and a tempo of zero or below also
// gives 1 rather than a zero or negative factor.
double Config::tempoSyncRatio(const BaseClass* e) noexcept
{
    if (!e->storage->temposync)
        return 1.0;
    const double tempo = e->engine ? e->engine->transport.tempo : 120.0;
    return tempo > 0.0 ? tempo / 120.0 : 1.0;
}

// This wrapper and the nine after it inherit the constructor of their `Impl` base, so each is
// built from an engine and a slot's storage, as `buildBusEffectOf` needs. Their behaviour comes
// from `Impl` and the library effect.
class impl_reverb1 : public Impl<nxa::effects::reverb1::Reverb1<Config>>
{
  public:
    using Impl::Impl;
};

class impl_reverb2 : public Impl<nxa::effects::reverb2::Reverb2<Config>>
{
  public:
    using Impl::Impl;
};

class impl_flanger : public Impl<nxa::effects::flanger::Flanger<Config>>
{
  public:
    using Impl::Impl;
};

class impl_phaser : public Impl<nxa::effects::phaser::Phaser<Config>>
{
  public:
    using Impl::Impl;
};

class impl_rotaryspeaker : public Impl<nxa::effects::rotaryspeaker::RotarySpeaker<Config>>
{
  public:
    using Impl::Impl;
};

class impl_delay : public Impl<nxa::effects::delay::Delay<Config>>
{
  public:
    using Impl::Impl;
};

class impl_nimbus : public Impl<nxa::effects::nimbus::Nimbus<Config>>
{
  public:
    using Impl::Impl;
};

class impl_floatydelay : public Impl<nxa::effects::floatydelay::FloatyDelay<Config>>
{
  public:
    using Impl::Impl;
};

class impl_treemonster : public Impl<nxa::effects::treemonster::TreeMonster<Config>>
{
  public:
    using Impl::Impl;
};

class impl_bonsai : public Impl<nxa::effects::bonsai::Bonsai<Config>>
{
  public:
    using Impl::Impl;
};

namespace
{
template <typename T> std::unique_ptr<BusEffect> buildBusEffectOf(Engine* e, BusEffectStorage* s)
{
    // Allocation comes before the version is written, so when it throws, the storage keeps its old
    // `streamingVersion`.
    auto effect = std::make_unique<T>(e, s);
    // The version is looked up by the type held in the storage, not by `T`, so the caller must
    // have written the type there first, as `createBusEffect` does.
    s->streamingVersion = BusEffectStorage::streamingInfoOf(s->type).streamingVersion;
    return effect;
}
} // namespace
} // namespace dtl

// The enumeration value is the index, so a new type needs its entry at its own position; a shifted
// entry would build another type's effect.
BusEffectFactory builtInBusEffectFactory(AvailableBusEffects type) noexcept
{
    // One entry per type, in the order of the enumeration; a type not built yet has none.
    static constexpr std::array<BusEffectFactory, numBusEffectTypes> table{
        nullptr,                                         // none
        &dtl::buildBusEffectOf<dtl::impl_reverb1>,       // reverb1
        &dtl::buildBusEffectOf<dtl::impl_reverb2>,       // reverb2
        &dtl::buildBusEffectOf<dtl::impl_flanger>,       // flanger
        &dtl::buildBusEffectOf<dtl::impl_phaser>,        // phaser
        &dtl::buildBusEffectOf<dtl::impl_delay>,         // delay
        &dtl::buildBusEffectOf<dtl::impl_treemonster>,   // treemonster
        &dtl::buildBusEffectOf<dtl::impl_nimbus>,        // nimbus
        &dtl::buildBusEffectOf<dtl::impl_rotaryspeaker>, // rotaryspeaker
        &dtl::buildBusEffectOf<dtl::impl_floatydelay>,   // floatydelay
        &dtl::buildBusEffectOf<dtl::impl_bonsai>,        // bonsai
    };
    // The signed copy lets the range check catch negative numbers too: -1 gives null without
    // touching the table, while 1 gives the builder of `impl_reverb1`.
    const auto t = static_cast<std::int32_t>(type);
    return t >= 0 && t < numBusEffectTypes ? table[static_cast<std::size_t>(t)] : nullptr;
}
} // namespace klvn::engine
