// The Windows Media Format runtime: every interface, entry point, status code and property name.
#pragma once

#include "platform/wmf/attributes.h"
#include "platform/wmf/buffer.h"
#include "platform/wmf/codec_info.h"
#include "platform/wmf/media_props.h"
#include "platform/wmf/media_types.h"
#include "platform/wmf/profile.h"
#include "platform/wmf/profile_manager.h"
#include "platform/wmf/property_vault.h"
#include "platform/wmf/status.h"
#include "platform/wmf/stream_config.h"
#include "platform/wmf/writer.h"
