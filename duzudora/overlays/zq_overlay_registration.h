#pragma once
// The overlay units' start-up, run once by the program's entry before the
// command line is read: the registry, the factory that the video frames call
// for their results, then every overlay class in its fixed order, then the
// event-info parsers.
namespace duzudora {

// Runs once; later calls do nothing.
void InitializeOverlayUnits();

}  // namespace duzudora
