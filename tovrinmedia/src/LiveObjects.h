#pragma once
// Live factories and local video tracks, for the test controls.
// Thread ownership: any thread; guarded by one lock.

#include <vector>

#include "tovrinmedia/src/Engine.h"

namespace tovrinmedia {

void registerFactory(FactoryImpl* factory);
void unregisterFactory(FactoryImpl* factory);
std::vector<scoped_refptr<FactoryImpl>> liveFactories();
void registerLocalVideoTrack(VideoTrackImpl* track);
void unregisterLocalVideoTrack(VideoTrackImpl* track);
std::vector<scoped_refptr<VideoTrackImpl>> liveLocalVideoTracks();

}  // namespace tovrinmedia
