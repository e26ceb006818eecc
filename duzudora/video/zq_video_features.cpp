/*
 * Holds the program-wide storage for the video capabilities and display feature bits.
 */
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

TZQVideoFeatures VideoFeatures;
uint16_t DisplayFeatures = 0x01FF;

}  // namespace duzudora
