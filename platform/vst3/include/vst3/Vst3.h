#pragma once
// Every interface of our VST3 binary-interface layer.

#include "vst3/AudioProcessor.h"
#include "vst3/BStream.h"
#include "vst3/Component.h"
#include "vst3/EditController.h"
#include "vst3/Events.h"
#include "vst3/Messages.h"
#include "vst3/NoteExpression.h"
#include "vst3/ParameterChanges.h"
#include "vst3/PlugView.h"
#include "vst3/PluginFactory.h"
#include "vst3/UnitInfo.h"
#include "vst3/Unknown.h"
