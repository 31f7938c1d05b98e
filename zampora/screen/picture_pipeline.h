// The composition's picture as the composer shows it: the chosen picture with the
// user's quarter turns, a working copy of its square at the composite area's side in
// pixels (so that a filter step costs the same whatever the picture's size), and that
// copy through the picture filter, which is what the picture view shows.
#pragma once

#include <optional>

#include <zampora/config.h>
#include <zampora/image.h>

#include "render/background_picture.h"

namespace zampora {

class ZMPPicturePipeline {
 public:
  // What stands in for a missing or unreadable picture: black, 1080 pixels square.
  static Image blackPicture();
  // The picture `config` chose: the selected picture's file, else the picture given as
  // it is; the black one when there is none or the file cannot be read (which the log
  // says once per picture).
  static Image chosenPicture(const ZMPConfig& config);

  // A new picture, without the turns of the last one, and its working copy at `side`
  // pixels (never more than the picture's square has, never less than 1).
  void setSource(const Image& source, int side);
  // The working copy anew at `side` pixels; false, leaving it as it is, without a
  // picture, for a side below 1 or for the side it has already.
  bool resize(int side);
  // One more quarter turn counter-clockwise; makeWorkingCopy() shows it.
  void turnLeft() { picture_.turnLeft(); }
  // The working copy made anew from the picture, its turns and the watermark.
  void makeWorkingCopy();
  // The working copy through `filter`; nothing without a working copy.
  std::optional<Image> filtered() const;

  const std::optional<Image>& workingCopy() const { return workingCopy_; }
  // The picture as saved and shared (its source and the user's quarter turns).
  const BackgroundPicture& picture() const { return picture_; }

  PictureFilter filter;

 private:
  BackgroundPicture picture_;
  int workingSide_ = 0;
  std::optional<Image> workingCopy_;
};

}  // namespace zampora
