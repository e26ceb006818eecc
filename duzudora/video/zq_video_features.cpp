#include "duzudora/video/zq_video_features.h"

namespace duzudora {

TZQVideoFeatures VideoFeatures;

}  // namespace duzudora
