/*
 * Makes a synthetic recording with known true positions from a seed and a frame count. castActors
 * fixes the paths; for each frame stateAt places the actors, hideBehindEachOther marks covered
 * ones, and those still visible become truth boxes and noisy detections for the sink. One
 * SceneRandom serves the whole run, so the same seed and frame count repeat the scene, and adding,
 * dropping or reordering a draw shifts the values of the draws after it.
 */
#include "scene_generator.h"

#include <cmath>

namespace recording {

namespace {

constexpr double kPictureWidth = 1280.0;
constexpr double kPictureHeight = 720.0;
// A pillar that hides faces in the lower part of the picture.
constexpr double kPillarLeft = 790.0;
constexpr double kPillarRight = 870.0;
constexpr double kPillarTop = 400.0;

// splitmix64: small, fast and the same everywhere.
class SceneRandom {
public:
  explicit SceneRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in low..high, both included.
  int32_t uniform(int32_t low, int32_t high) {
    // Widened to 64 bits because high - low can exceed int32_t. The full int32_t range gives 2^32,
    // so the span is never 0 as long as low <= high.
    const uint64_t span = static_cast<uint64_t>(int64_t{high} - low) + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>(next() % span));
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double low, double high) {
    return low + (high - low) * unit();
  }
  bool chance(double probability) { return unit() < probability; }

private:
  uint64_t state_;
};

// Folds a coordinate into low..high as a ball bouncing between two walls.
double bounce(double value, double low, double high) {
  const double span = high - low;
  // A full trip to the far wall and back is 2 x span. Between 60 and 1220, the value 1300 folds to
  // 1240, beyond the span of 1160, and comes back as 60 + 2320 - 1240 = 1140.
  double folded = std::fmod(value - low, 2.0 * span);
  // fmod keeps the sign of its first argument, so values below low come out negative: with the
  // same walls, 50 gives -10, then 2310, and ends at 70.
  if (folded < 0.0) {
    folded += 2.0 * span;
  }
  return low + (folded <= span ? folded : 2.0 * span - folded);
}

// Filled by position in castActors, so the member order matters. The frame ranges include both
// ends; profileFrom 0 with profileTo -1 is an empty range, for an actor that never looks aside.
struct Actor {
  double x0, y0, vx, vy; // position at the first frame it is in, and speed
  double size0, growth;  // size at the start, and its growth until it leaves
  int32_t enter, leave;  // frames in which it is in the picture
  int32_t angle;         // roll of its head
  int32_t profileFrom, profileTo; // frames it looks aside
  bool small;                     // far away: weaker detections
};

struct ActorState {
  bool present = false;
  bool visible = false;
  bool profile = false;
  double x = 0.0, y = 0.0, size = 0.0;
};

int32_t rounded(double value) {
  return static_cast<int32_t>(std::lround(value));
}

std::vector<Actor> castActors(SceneRandom &random, int32_t frames) {
  const double n = frames;
  // Maps a fraction of the scene to a frame number, 0 to the first and 1 to the last: with 100
  // frames, at(0.35) is 35.65 rounded to 36.
  const auto at = [&](double fraction) {
    const int32_t frame = rounded(1.0 + fraction * (n - 1.0));
    return frame < 1 ? 1 : frame;
  };
  std::vector<Actor> actors;
  // Two walkers on crossing paths at about the same height and size.
  const double walkY = random.between(250.0, 320.0);
  const double walkSpeed = random.between(5.0, 7.0);
  actors.push_back({random.between(140.0, 200.0), walkY, walkSpeed,
                    random.between(-0.1, 0.1), random.between(100.0, 116.0),
                    0.0, 1, frames, 0, 0, -1, false});
  actors.push_back({random.between(1080.0, 1140.0),
                    walkY + random.between(-25.0, 25.0), -walkSpeed * 0.9,
                    random.between(-0.1, 0.1), random.between(96.0, 112.0), 0.0,
                    at(0.05), frames, 0, 0, -1, false});
  // A sitter who turns into profile for a while.
  actors.push_back({random.between(200.0, 300.0), random.between(520.0, 570.0),
                    0.0, 0.0, random.between(150.0, 166.0), 0.0, 1, frames, 0,
                    at(0.35), at(0.5), false});
  // A passer-by walking behind the pillar.
  actors.push_back({random.between(480.0, 540.0), random.between(450.0, 500.0),
                    random.between(3.5, 4.5), 0.0, random.between(84.0, 96.0),
                    0.05, at(0.1), at(0.7), 0, 0, -1, false});
  // A small, tilted face far away that arrives late.
  actors.push_back({random.between(960.0, 1040.0), random.between(160.0, 220.0),
                    random.between(-1.2, -0.8), random.between(-0.4, 0.4),
                    random.between(56.0, 66.0), 0.0, at(0.55), at(0.95), 60, 0,
                    -1, true});
  return actors;
}

ActorState stateAt(const Actor &actor, int32_t frame) {
  ActorState state;
  if (frame < actor.enter || frame > actor.leave) {
    return state;
  }
  const double t = frame - actor.enter;
  state.present = true;
  // At least 1, so an actor that enters and leaves in the same frame does not divide by zero.
  const double stay = actor.leave > actor.enter ? actor.leave - actor.enter : 1;
  state.size = actor.size0 * (1.0 + actor.growth * t / stay);
  const double margin = state.size / 2.0 + 10.0;
  state.x = bounce(actor.x0 + actor.vx * t, margin, kPictureWidth - margin);
  state.y = bounce(actor.y0 + actor.vy * t, margin, kPictureHeight - margin);
  state.profile = frame >= actor.profileFrom && frame <= actor.profileTo;
  // Only the centre is tested against the pillar. A passer-by at speed 4 takes about 20 frames to
  // cross its 80 pixels.
  state.visible = !(state.x > kPillarLeft && state.x < kPillarRight &&
                    state.y > kPillarTop);
  return state;
}

// A face close behind a larger one is hidden by it.
void hideBehindEachOther(std::vector<ActorState> &states) {
  // The loops write only visible and never read it, so the order of the pairs does not matter.
  // Equal sizes hide neither face. A near face of size 110 hides a smaller one whose centre is
  // less than 49.5 away on both axes.
  for (size_t a = 0; a < states.size(); ++a) {
    for (size_t b = 0; b < states.size(); ++b) {
      const ActorState &near = states[b];
      ActorState &far = states[a];
      if (a == b || !near.present || !far.present || near.size <= far.size) {
        continue;
      }
      if (std::fabs(near.x - far.x) < near.size * 0.45 &&
          std::fabs(near.y - far.y) < near.size * 0.45) {
        far.visible = false;
      }
    }
  }
}

} // namespace

void generateScene(const SceneSettings &settings, SceneSink &sink) {
  SceneRandom random(settings.seed);
  const int32_t frames = settings.frames;
  const std::vector<Actor> actors = castActors(random, frames);
  // With 100 frames the turn starts at frame 60 (60.4 rounded) and the reset falls on 90 (90.1
  // rounded). The added roll is then 0 at 60, 45 at 65, where the new orientation is reported, and
  // 90 from 70 on.
  const int32_t turnStart = rounded(1.0 + 0.6 * (frames - 1));
  const int32_t resetFrame = rounded(1.0 + 0.9 * (frames - 1));
  // A poster on the wall that the hardware detector takes for a face.
  const double posterX = random.between(600.0, 700.0);
  const double posterY = random.between(110.0, 150.0);

  std::vector<TruthBox> truth;
  for (int32_t f = 1; f <= frames; ++f) {
    truth.clear();
    std::vector<ActorState> states;
    for (const Actor &actor : actors) {
      states.push_back(stateAt(actor, f));
    }
    hideBehindEachOther(states);

    // The device turns by 90 degrees over ten frames; the roll angles the
    // detectors report turn with it, and the camera stack reports the new
    // orientation half-way.
    const int32_t turned =
        f < turnStart ? 0 : (f >= turnStart + 10 ? 90 : 9 * (f - turnStart));
    RecordedFrame frame;
    frame.number = f;
    if (f == 1) {
      frame.hasOrientation = true;
      frame.orientation = 0;
    }
    if (f == turnStart + 5 && frames > 20) {
      frame.hasOrientation = true;
      frame.orientation = 90;
    }
    frame.resetRequested = f == resetFrame && frames > 20;

    for (size_t i = 0; i < actors.size(); ++i) {
      const ActorState &s = states[i];
      if (!s.present || !s.visible) {
        continue;
      }
      // Recorded before the detectors are drawn, so a visible face that both of them miss is still
      // in the truth. The id is the actor's index plus one and stays the same across frames.
      truth.push_back({f, static_cast<int32_t>(i + 1), rounded(s.x),
                       rounded(s.y), rounded(s.size)});
      const int32_t angle = actors[i].angle + turned;
      // The chance of a miss rises from 0.04 to 0.85 in profile, while the supplementary chance
      // below rises from 0.55 to 0.9, so profile faces rest mainly on supplementary detections.
      const bool hardwareSees = !random.chance(s.profile ? 0.85 : 0.04);
      if (hardwareSees) {
        RecordedFace face;
        // Numbered by position in this frame's list, so a missed face leaves no gap and the id
        // does not tell which actor it is.
        face.face.FaceID = static_cast<int32_t>(frame.hardware.size());
        face.face.Conf =
            actors[i].small ? random.uniform(5, 8) : random.uniform(7, 9);
        face.face.Pose = s.profile ? 1 : 0;
        face.face.Angle = angle + random.uniform(-3, 3);
        face.face.Size = rounded(s.size * random.between(0.97, 1.03));
        face.face.CenterX = rounded(s.x) + random.uniform(-2, 2);
        face.face.CenterY = rounded(s.y) + random.uniform(-2, 2);
        face.hasFilterConf = true;
        face.filterConf = s.profile         ? random.uniform(560, 700)
                          : actors[i].small ? random.uniform(650, 860)
                                            : random.uniform(720, 980);
        frame.hardware.push_back(face);
      }
      if (random.chance(s.profile ? 0.9 : 0.55)) {
        RecordedFace face;
        face.face.FaceID = static_cast<int32_t>(frame.supplementary.size());
        face.face.Conf = random.uniform(600, 900);
        face.face.Pose = s.profile ? 1 : 0;
        face.face.Angle = angle + random.uniform(-4, 4);
        face.face.Size = rounded(s.size * random.between(0.95, 1.05));
        face.face.CenterX = rounded(s.x) + random.uniform(-3, 3);
        face.face.CenterY = rounded(s.y) + random.uniform(-3, 3);
        frame.supplementary.push_back(face);
      }
    }
    // The poster and the ghost below add hardware detections without a truth box. Their filter
    // answers lie mostly under those of the actors, but the poster's 300..600 overlaps the
    // 560..700 of a profile.
    if (random.chance(0.3)) {
      RecordedFace poster;
      poster.face = {static_cast<int32_t>(frame.hardware.size()),
                     random.uniform(6, 8),
                     0,
                     turned + random.uniform(-2, 2),
                     random.uniform(70, 76),
                     rounded(posterX) + random.uniform(-1, 1),
                     rounded(posterY) + random.uniform(-1, 1)};
      poster.hasFilterConf = true;
      poster.filterConf = random.uniform(300, 600);
      frame.hardware.push_back(poster);
    }
    if (random.chance(0.05)) {
      RecordedFace ghost;
      ghost.face = {static_cast<int32_t>(frame.hardware.size()),
                    random.uniform(3, 7),
                    0,
                    turned + random.uniform(-30, 30),
                    random.uniform(40, 110),
                    random.uniform(60, 1220),
                    random.uniform(60, 660)};
      ghost.hasFilterConf = true;
      ghost.filterConf = random.uniform(150, 560);
      frame.hardware.push_back(ghost);
    }
    // The frame is destroyed and the truth list cleared after this call, so a sink must copy what
    // it keeps.
    sink.onFrame(frame, truth);
  }
}

Scene generateScene(const SceneSettings &settings) {
  // Collects the frames as a recording and the truth as one list.
  class Collector : public SceneSink {
  public:
    void onFrame(const RecordedFrame &frame,
                 const std::vector<TruthBox> &truth) override {
      // Marking first keeps a frame without content inside firstFrame..lastFrame even though it
      // gets no entry.
      builder.markFrame(frame.number);
      if (!isEmpty(frame)) {
        builder.frame(frame.number) = frame;
      }
      scene.truth.insert(scene.truth.end(), truth.begin(), truth.end());
    }
    RecordingBuilder builder{"generated scene"};
    Scene scene;
  } collector;
  generateScene(settings, collector);
  collector.scene.recording = collector.builder.finish();
  // A member of a local is not moved implicitly on return; without std::move the whole scene would
  // be copied.
  return std::move(collector.scene);
}

void writeMotGroundTruth(const std::vector<TruthBox> &truth, std::FILE *out) {
  for (const TruthBox &box : truth) {
    // Centre and size are whole numbers, so an edge falls on a whole or half pixel and one decimal
    // is enough.
    const double half = box.size / 2.0;
    std::fprintf(out, "%d,%d,%.1f,%.1f,%d,%d,1,1,1\n", box.frame, box.id,
                 box.centerX - half, box.centerY - half, box.size, box.size);
  }
}

} // namespace recording
