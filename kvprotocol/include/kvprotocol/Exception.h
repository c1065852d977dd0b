#pragma once
// The exceptions of the protocol library. Every one of them derives from kvprotocol::Exception,
// which is a common::Exception, so callers may treat any protocol failure as one case.
#include "common/Exception.h"

namespace kvprotocol {

COMMON_DECLARE_EXCEPTION(Exception, common::Exception);
/// A bad l-value, or an expression without text.
COMMON_DECLARE_EXCEPTION(KvExpressionCorruptedException, Exception);
/// A command without name, or a command text whose expressions cannot be cut.
COMMON_DECLARE_EXCEPTION(KvCommandCorruptedException, Exception);
/// A message text whose commands cannot be cut.
COMMON_DECLARE_EXCEPTION(KvMessageCorruptedException, Exception);
/// A received frame that is not a valid frame.
COMMON_DECLARE_EXCEPTION(KvFrameCorruptedException, Exception);

} // namespace kvprotocol
