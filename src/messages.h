// Every line the engine writes, in one table: a short name, how much it
// matters, the console stream it goes to when no handler takes it, and its
// text. "{}" stands for each value, in order. Every layer may include this
// file: it needs nothing but the log.
//
// The lines of the 2D canvas, of the lookups and of the 3D texture cache
// keep the words, streams and order games have always seen; every other line
// is the engine's own, in English, an error or warning on standard error.
#pragma once

#include <brasslark/log.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace messages {

/// One line the engine writes.
struct Message {
    // Log::write compares this with the level set by Log::setLevel and drops the line, before a
    // handler sees it, when it matters less. Under a least level of Warning the kInfo rows below
    // vanish.
    LogLevel level;
    // Chooses between stderr and stdout only while no handler is set; a handler gets the flag
    // along with the text and decides for itself.
    bool standardError;
    // A pattern for format(), not for printf: a "%d" in it is printed as it stands. It ends
    // without a newline because Log::write adds one.
    const char* text;
};

constexpr bool kOut = false;  // standard output
// Goes unchanged into Log::write as standardError, so kErr has to stay true and kOut false.
constexpr bool kErr = true;   // standard error
constexpr LogLevel kError = LogLevel::Error;
constexpr LogLevel kWarning = LogLevel::Warning;
constexpr LogLevel kInfo = LogLevel::Info;

// ---------------------------------------------------------------------------
// Kept word for word

// Lookups by name (2D registry, scene, scene queries).
inline constexpr Message objectNotFound        {kError,   kOut, "err Obj {} not found"};
// The 2D canvas: Canvas::loadFont, the lazy font of a text, textures.
inline constexpr Message loadingFont           {kInfo,    kOut, "loading {}."};
// The word inline matters in these rows: it gives each message one address in the whole program.
// firstTime goes by that address; with a copy in each source file, a message could be "first" once
// per copy. This text has no "{}", so a value given with it would be dropped without a trace.
inline constexpr Message fontFailed            {kError,   kErr, "ERROR"};
inline constexpr Message loadingTextFont       {kInfo,    kOut, "loading font {}."};
inline constexpr Message textFontFailed        {kError,   kErr, "ERROR: Failed to load font {}"};
inline constexpr Message loadingTexture        {kInfo,    kOut, "loading texture {}."};
inline constexpr Message textureLoaded         {kInfo,    kOut, "Texture loaded successfully!"};
// The lines about loading go to standard output and this one to standard error. Log::write flushes
// standard output first, so in a shared file the failure still comes after the lines that led to
// it.
inline constexpr Message textureFailed         {kError,   kErr, "ERROR: Failed to load texture {}"};
// The 3D texture cache.
inline constexpr Message imageFailed           {kError,   kOut, "Erro ao carregar: {}"};
inline constexpr Message glTextureError        {kError,   kOut, "Erro OpenGL ao carregar textura: {}"};
// On standard output like the two lines before it, though it is a warning: without a handler,
// someone who collects only standard error sees none of the three.
inline constexpr Message textureDisabled       {kWarning, kOut, "Desabilitando textura"};

// ---------------------------------------------------------------------------
// Window, clock, screenshots

inline constexpr Message noDisplay             {kError,   kErr, "No X display: cannot open a window (is DISPLAY set?)"};
// Values in order: width, height, reason.
inline constexpr Message headlessNoFrame       {kError,   kErr, "Headless: cannot make a {} x {} off-screen frame: {}"};
inline constexpr Message headlessNoSfmlWindow  {kError,   kErr, "Headless: there is no SFML window to draw into"};
// Values in order: width, height, largest size allowed. The 800 x 600 is fixed in the text, so it
// has to be changed together with the size that is really opened.
inline constexpr Message windowSizeOutOfRange  {kWarning, kErr, "Window size {} x {} is out of range (1..{}); opening 800 x 600 instead"};
// The text promises a single report, but say() keeps no record of what it wrote: whoever writes
// this line has to see to that, for instance through sayOnce.
inline constexpr Message gameTimeDropped       {kWarning, kErr, "Game time fell behind real time: dropped {} s over {} frames that could not catch up (maxCatchUpSteps {}); reported once"};
inline constexpr Message screenshotNoWindow    {kError,   kErr, "Cannot take a screenshot: the window is not open"};
inline constexpr Message screenshotNoImage     {kError,   kErr, "Cannot take a screenshot: the window has no image"};
inline constexpr Message screenshotNotPng      {kError,   kErr, "Screenshot not saved: {}: the name must end in .png"};
// A name given as a std::string is written whole, NUL and all, because the log writes by size; one
// given as a const char* ends at the NUL.
inline constexpr Message screenshotNulInName   {kError,   kErr, "Screenshot not saved: {}: a NUL byte cuts the name short there"};
inline constexpr Message screenshotNotSaved    {kError,   kErr, "Cannot save the screenshot: {}"};

// Values in order: what was to be saved, then the reason.
inline constexpr Message saveFailed            {kError,   kErr, "Cannot save {}: {}"};
// A line SFML writes on its error stream, passed on as it stands.
inline constexpr Message sfmlLine              {kError,   kErr, "{}"};

// ---------------------------------------------------------------------------
// Camera controllers

inline constexpr Message controllerBadStep     {kError,   kErr, "{}: invalid step time (negative or not finite); nothing moved"};
// One line stands for five causes and does not tell which of them it was.
inline constexpr Message controllerBadSettings {kError,   kErr, "{}: speed, velocity, height or eye height not finite, or a move too long; nothing moved"};

// ---------------------------------------------------------------------------
// Sound and video

inline constexpr Message noSoundDevice         {kWarning, kErr, "No sound device: sounds and music disabled"};
// Said by AudioManager::bufferFor, which keeps the path in failedSounds: later calls for it fail
// without a line. Once 4096 paths have failed, a new one is neither kept nor said.
inline constexpr Message soundNotLoaded        {kError,   kErr, "audio: cannot load sound {}; not tried again"};
// Covers zero, negative, infinite and NaN pitches. The pitch is a float, so a pitch of 0 reads "at
// pitch 0" and NaN reads "at pitch nan".
inline constexpr Message soundBadPitch         {kError,   kErr, "audio: cannot play {} at pitch {}: a pitch is a positive number"};
// The second value is the reason put together in AudioManager::addSound. Five samples for 2
// channels give "5 samples do not make whole frames of 2".
inline constexpr Message soundNotMade          {kError,   kErr, "audio: cannot make sound {}: {}"};
// The value is the file's path, not the song's name: failures are remembered by path, so opening
// the same file under another name fails too, without a second line.
inline constexpr Message songNotOpened         {kError,   kErr, "audio: cannot open song {}; not tried again"};
// VideoManager::play gives up here before it touches its list of videos, so one already stored
// under the wanted name goes on as before.
inline constexpr Message videoNoPack           {kError,   kErr, "video: no frame pack named {}"};
// Values in order: pattern, pack. FramePack::framePath wants exactly one number, as "%d", "%Nd" or
// "%0Nd": "run%03d.png" with frame 7 gives "run007.png", while "run.png" ends up here.
inline constexpr Message videoBadPattern       {kError,   kErr, "video: frame pattern \"{}\" of pack {} is not a %d pattern"};
// Said once per file in one call of VideoManager::play, however often the frame is listed. The
// other frames are still loaded, so the video plays without this one; the next play() tries the
// file, and reports it, again.
inline constexpr Message videoFrameNotLoaded   {kError,   kErr, "video: cannot load frame {}"};
// Follows the lines about the single frames, or stands alone when the pack's frame list is empty.
inline constexpr Message videoNoFrames         {kError,   kErr, "video: pack {} has no frame that loads"};

// ---------------------------------------------------------------------------
// The 3D canvas and its frame

inline constexpr Message skyCrossShape         {kError,   kErr, "Sky: the cross image {} is not 4 x 3 squares"};
inline constexpr Message screenRayNoViewSize   {kWarning, kErr, "screenRay without a known view size: using 1 x 1 pixel"};
inline constexpr Message screenRayNotFinite    {kError,   kErr, "screenRay at a pixel that is not finite: the ray straight ahead of the camera instead"};
inline constexpr Message parentMissing         {kWarning, kErr, "Object {}: parent {} not found; placed without it"};
inline constexpr Message parentCircle          {kWarning, kErr, "Object {}: parent {} closes a circle; placed without it"};
// Five values in order: the light, the setting, the value refused, what GL accepts, and the value
// used instead.
inline constexpr Message lightValueRefused     {kWarning, kErr, "Light {}: {} {} is not a value GL takes ({}); {} used instead"};
// Shaders, render targets, shadows and full-screen passes.
inline constexpr Message shaderFailed          {kError,   kErr, "Shader {}: {}; drawn without it"};
// The second value is a reason already filled in from one of the texts below, as for shaderFailed.
// The two differ in what is drawn next: here the earlier program stays in use.
inline constexpr Message shaderReloadFailed    {kError,   kErr, "Shader {}: {}; the program that worked is kept"};
// Values in order: shader, the uniform's type, its name.
inline constexpr Message shaderUniformUnused   {kWarning, kErr, "Shader {}: no {} uniform {} in the program; value ignored"};
inline constexpr Message targetInOwnView       {kWarning, kErr, "Render target {} is shown inside its own view: it shows the previous frame's picture there"};
// Values in order: target, width, height, status. An integer status is written in decimal, while
// GL's headers list it in hexadecimal: 0x8CD6 appears as 36054.
inline constexpr Message targetNotMade         {kError,   kErr, "Render target {}: cannot make a {} x {} framebuffer (GL status {}); not drawn"};
inline constexpr Message shadowLightKind       {kWarning, kErr, "Light {}: only directional and spot lights cast shadows; no shadow"};
// Values in order: how many lights ask for shadows, then how many get them.
inline constexpr Message shadowLightsCapped    {kWarning, kErr, "{} lights cast shadows: only the first {} do"};

// Why a shader is not used (the second {} of shaderFailed and shaderReloadFailed).
inline constexpr char shaderNotCompiled[]      = "{} did not compile:\n{}";
// A linker's log may hold braces of its own. They come through unharmed, here and when the reason
// goes into shaderFailed, because fill() looks for "{}" in the pattern only, not in the values.
inline constexpr char shaderNotLinked[]        = "did not link:\n{}";
// A plain text and not a Message: a reason has no level or stream of its own, but takes those of
// the line it is put into.
inline constexpr char shaderFileUnreadable[]   = "cannot read {}";
inline constexpr char shaderNulInText[]        = "{} holds a NUL byte";
inline constexpr char shaderNoGlsl[]           = "this GL context has no GLSL (OpenGL {})";

// ---------------------------------------------------------------------------
// Physics

inline constexpr Message physicsBadTime        {kError,   kErr, "Physics: cannot step by {} s (negative or not finite); nothing moved"};
// Values in order: length of the step in seconds, then the largest number of sub-steps.
inline constexpr Message physicsSubStepsDropped{kWarning, kErr, "Physics: a step of {} s needs more than {} sub-steps; the rest was dropped"};
inline constexpr Message physicsBadSetting     {kError,   kErr, "Physics: {} is not usable; {} taken instead"};
// The replacement, 1, is part of the text, unlike in physicsBadSetting, where it is passed as a
// value: the text has to change with the code that picks it.
inline constexpr Message bodyBadMass           {kError,   kErr, "Body of {}: a dynamic body needs a mass above 0, not {}; taken as 1"};
// The second value names the quantity and has to read well before "not a finite number".
inline constexpr Message bodyNotFinite         {kError,   kErr, "Body of {}: {} not a finite number; ignored"};
inline constexpr Message bodyBadExtents        {kError,   kErr, "Body of {}: extents not finite or below 0; fitted to the mesh instead"};
inline constexpr Message bodyNothingToFit      {kError,   kErr, "Body of {}: no mesh to fit a shape to and no extents; left out of the physics"};
// A warning where bodyNothingToFit is an error: this body still takes part, with a simpler shape.
inline constexpr Message bodyFlatHull          {kWarning, kErr, "Body of {}: its mesh has no volume to make a hull of; a box around it stands in"};
inline constexpr Message bodyTrianglesDynamic  {kWarning, kErr, "Body of {}: triangles collide only on static and kinematic bodies; its hull stands in"};
inline constexpr Message bodyLeavesParent      {kWarning, kErr, "Body of {}: a dynamic body moves on its own; it leaves its parent {} where it stands"};
inline constexpr Message bodyShared            {kError,   kErr, "Body of {}: the same body is on an earlier object of the scene; only that one is simulated"};
// Values in order: the body's object, its parent, the node looked for.
inline constexpr Message bodyNoJoint           {kError,   kErr, "Body of {}: its parent {} shows no node {} of an animated model; the body stays where it is"};
inline constexpr Message bodyPutBack           {kError,   kErr, "Body of {}: the simulation took it to a place that is not finite; put back where it was, at rest"};
// The joint goes on waiting, so this can hold step after step. sayOnce would quiet it, but for the
// other joints as well, since it does not look at the values.
inline constexpr Message jointMissingBody      {kError,   kErr, "Joint {}: no object {} with a body; the joint waits for one"};
inline constexpr Message jointBadGeometry      {kError,   kErr, "Joint {}: anchor or axis not finite, or a zero axis; not made"};

// ---------------------------------------------------------------------------
// Scene: queries, movement, meshes

inline constexpr Message rayNotFinite          {kError,   kErr, "Invalid ray: origin or direction not finite; no hit"};
inline constexpr Message rayNoDirection        {kError,   kErr, "Invalid ray: zero direction; no hit"};
// Infinity is not among the distances refused here, only negative values and NaN.
inline constexpr Message rayBadDistance        {kError,   kErr, "Invalid ray: maximum distance negative or NaN; no hit"};
inline constexpr Message sphereInvalid         {kError,   kErr, "Invalid sphere: centre or radius not finite, or radius negative; no overlap"};
// Corners that are equal are not named as a fault: only a minimum above its maximum is.
inline constexpr Message boxInvalid            {kError,   kErr, "Invalid box: corners not finite or minimum above maximum; no overlap"};
inline constexpr Message moveInvalid           {kError,   kErr, "Invalid move: position, target or size not finite, or radius negative; stays where it is"};
// For numbers that are finite one by one but not once combined: from -3e38 to 3e38 is 6e38, and a
// float ends near 3.4e38.
inline constexpr Message moveTooLong           {kError,   kErr, "Invalid move: the distance or size overflows a float; stays where it is"};
// The capsule's length includes both round ends: at radius 0.5 they take up 1, and anything
// shorter leaves no room for a straight part.
inline constexpr Message capsuleTooShort       {kWarning, kErr, "Capsule shorter than 2 x radius: moved as a sphere"};
// Four values in order: shape, resolution asked for, limit, resolution used. A value cannot be
// used twice by one pattern, so the limit is passed again when it is also what is used.
inline constexpr Message shapeResolutionCapped {kWarning, kErr, "{} resolution {} is above {}: drawn and queried with {}"};
// Filled in two steps: format(meshNormalCount, 3, 4) gives "3 normals for 4 positions", and say()
// with that as its value writes "Invalid mesh: 3 normals for 4 positions; nothing drawn".
inline constexpr Message meshInvalid           {kError,   kErr, "Invalid mesh: {}; nothing drawn"};

// Why a mesh made from arrays is not drawn (the {} of meshInvalid).
inline constexpr char meshTooManyPositions[]   = "{} positions, more than 32-bit indices reach";
inline constexpr char meshNormalCount[]        = "{} normals for {} positions";
inline constexpr char meshTexCoordCount[]      = "{} texture coordinates for {} positions";
// Without indices each three positions in a row make a triangle: 7 positions would leave one over.
inline constexpr char meshUnindexedCount[]     = "{} positions without indices do not make triangles";
inline constexpr char meshIndexCount[]         = "{} indices do not make triangles";
// Values in order: the index, its place in the list, the number of positions. Counting starts at
// 0, so with 12 positions the index 12 is already past the end.
inline constexpr char meshIndexPastEnd[]       = "index {} (at {} in the list) is past the {} positions";
// Only the braces are replaced and the square brackets stay: 7 gives "positions[7]".
inline constexpr char meshPositionNotFinite[]  = "positions[{}] is not a finite number";
inline constexpr char meshNormalNotFinite[]    = "normals[{}] is not a finite number";
inline constexpr char meshTexCoordNotFinite[]  = "texCoords[{}] is not a finite number";
inline constexpr char meshPositionTooFar[]     = "positions[{}] is too far from the origin";

// ---------------------------------------------------------------------------
// Models and their animations

inline constexpr Message modelNotLoaded        {kError,   kErr, "Cannot load model: {}: {}; not tried again"};
// A warning, since the model itself is still shown; its second value comes from the rig texts
// below.
inline constexpr Message modelAnimationsNotLoaded {kWarning, kErr, "Cannot load the animations of model: {}: {}; model without animations"};
inline constexpr Message animationIndexMissing {kWarning, kErr, "Animation {} does not exist in model {}; ignored"};
// Animations can be asked for by number or by name, hence this line beside the one before; both
// take the animation first, then the model.
inline constexpr Message animationNameMissing  {kWarning, kErr, "Animation {} not found in model {}; ignored"};
inline constexpr Message modelNotAnimated      {kWarning, kErr, "Model {} has no animations; shown still"};

// Why a model file is not loaded (the second {} of modelNotLoaded).
inline constexpr char modelFileMissing[]       = "file not found";
inline constexpr char modelNotRegularFile[]    = "not a regular file";
inline constexpr char modelUnreadable[]        = "no permission to read";
inline constexpr char modelReadError[]         = "read error: {}";
inline constexpr char modelOutOfMemory[]       = "out of memory";
inline constexpr char modelEmptyFile[]         = "empty file";
// The limit is best passed as an integer, which is written in full: 268435456. As a double it
// would come out as 2.68435e+08.
inline constexpr char modelFileTooLarge[]      = "file too large (limit {} bytes)";
// The list of extensions is fixed in the text and has to grow with the formats that can be read.
inline constexpr char modelExtension[]         = "extension not supported (accepted: .obj, .gltf, .glb)";
inline constexpr char modelUnknownFormat[]     = "format not supported";
inline constexpr char modelNoReader[]          = "no reader for the format";
inline constexpr char modelInvalidFile[]       = "invalid file: {}";
// Reads like modelInvalidFile with its value already in place, so it can be used without format().
inline constexpr char modelUnreadableJson[]    = "invalid file: unreadable JSON";
inline constexpr char modelObjBinary[]         = "not an OBJ (binary data)";
inline constexpr char modelObjMalformed[]      = "malformed OBJ";
inline constexpr char modelNotGltf[]           = "not a glTF (JSON expected)";
inline constexpr char modelNotGlb[]            = "not a GLB (no glTF signature)";
inline constexpr char modelGlbVersion[]        = "GLB of a version not supported";
inline constexpr char modelGlbHeader[]         = "GLB with an inconsistent header";
inline constexpr char modelBadBase64[]         = "invalid base64 data";
inline constexpr char modelIndexPastVertices[] = "index past the vertices";
inline constexpr char modelTooManyTriangles[]  = "more than {} triangles";
inline constexpr char modelNoTriangles[]       = "no triangles";
inline constexpr char modelNoMaterial[]        = "material that does not exist";
inline constexpr char modelCoordinates[]       = "coordinates not finite";
inline constexpr char modelTexCoordinates[]    = "texture coordinates not finite";
inline constexpr char modelTooLarge[]          = "coordinates too large";
// glTF allows a skin to leave these matrices out and then takes each as the identity, which is why
// the text says "not supported" and not "invalid".
inline constexpr char modelSkinNoBindMatrices[] = "skin without inverse bind matrices (not supported)";
// Why a model's animations are not loaded (the second {} of
// modelAnimationsNotLoaded).
inline constexpr char rigInvalidAnimation[]    = "invalid animation: {}";
inline constexpr char rigTooManyNodes[]        = "more than {} nodes";
inline constexpr char rigNodeTransform[]       = "node with a transform that is not finite";
inline constexpr char rigTooManyJoints[]       = "more than {} joints";
inline constexpr char rigMeshOutsideNodes[]    = "mesh outside the node hierarchy";
inline constexpr char rigTooManyMorphTargets[] = "more than {} morph targets in a mesh";
inline constexpr char rigTooManyMorphVertices[] = "more than {} vertices in morph targets";
inline constexpr char rigMorphVertexCount[]    = "morph target with another number of vertices";
inline constexpr char rigMorphWeight[]         = "morph weight not finite";
inline constexpr char rigMorphTarget[]         = "morph target not finite";
inline constexpr char rigTooManyAnimations[]   = "more than {} animations";
inline constexpr char rigEmptyAnimation[]      = "empty animation";
inline constexpr char rigAnimationRate[]       = "animation with a rate that is not finite";
inline constexpr char rigJointWithoutNode[]    = "joint without a node: {}";
inline constexpr char rigBindMatrix[]          = "bind matrix not finite";
inline constexpr char rigWeightPastVertices[]  = "weight for a vertex that does not exist";
inline constexpr char rigJointWeight[]         = "invalid joint weight";
// Skinning adds up the joints' transforms times their weights; with no weight the sum is zero and
// the vertex would fall to the origin.
inline constexpr char rigVertexUnweighted[]    = "vertex without a valid joint weight";
inline constexpr char rigTooManyKeys[]         = "more than {} keys";
inline constexpr char rigKeyTime[]             = "invalid key time";
// Finding the two keys around a moment relies on their times rising.
inline constexpr char rigKeysOutOfOrder[]      = "keys out of order";
inline constexpr char rigKeyNotFinite[]        = "key not finite";
inline constexpr char rigChannelWithoutNode[]  = "channel for a node that does not exist: {}";
// A quaternion of length 0 cannot be scaled to length 1, so it describes no rotation.
inline constexpr char rigZeroRotation[]        = "zero rotation in a key";
inline constexpr char rigWeightPastTargets[]   = "weight for a morph target that does not exist";
inline constexpr char rigMorphChannelNoMesh[]  = "morph channel without a mesh: {}";
inline constexpr char rigSkinWithoutMesh[]     = "skinned node without a mesh";
inline constexpr char rigRestTooLarge[]        = "coordinates too large in the rest pose";
inline constexpr char rigAnimationTooFar[]     = "animation takes vertices too far";

// ---------------------------------------------------------------------------
// Record and replay, scripted input, frames captured by step

inline constexpr Message recordNotStarted      {kError,   kErr, "Cannot record to {}: {}"};
// Comes after recording has begun, unlike recordNotStarted: a file may be there, but it does not
// hold the whole run.
inline constexpr Message recordNotWritten      {kError,   kErr, "Cannot record to {}: writing failed; the recording is not whole"};
inline constexpr Message replayNotStarted      {kError,   kErr, "Cannot replay {}: {}"};
inline constexpr Message replayDiverges        {kError,   kErr, "Replay diverges after step {}: \"{}\" differs"};
// Information, yet on standard error, which keeps it out of what the game itself prints on
// standard output.
inline constexpr Message replayEnded           {kInfo,    kErr, "Replay of {} ended at step {}"};
inline constexpr Message scriptNotRead         {kError,   kErr, "Cannot run script {}: {}"};
// Values in order: script, line number, reason, in the file:line: form compilers use. One bad line
// is enough to refuse the whole script.
inline constexpr Message scriptBadLine         {kError,   kErr, "{}:{}: {}; script not run"};
// Values in order: the setting's name, its value, what is wrong with it. The quotes make an empty
// value or stray spaces visible.
inline constexpr Message settingBadValue       {kWarning, kErr, "{}=\"{}\": {}; ignored"};
inline constexpr Message settingIgnored        {kWarning, kErr, "{} ignored: {}"};

// ---------------------------------------------------------------------------
// Golden frames (Brasslark::testing)

inline constexpr Message goldenDiffers         {kError,   kErr, "Golden {}: {}; actual frame in {}, differences in {}"};
// Takes three values where goldenDiffers takes four: with no golden there are no differences to
// point to.
inline constexpr Message goldenMissing         {kError,   kErr, "Golden {}: {}; the actual frame is in {} (look at it, then write it with BRASSLARK_UPDATE_GOLDEN=1)"};
inline constexpr Message goldenBlessed         {kInfo,    kErr, "Golden {}: written from the actual frame"};
inline constexpr Message goldenNotWritten      {kError,   kErr, "Golden {}: cannot write {}"};
inline constexpr Message gameRunFailed         {kError,   kErr, "Game run {}: {}"};

// Why frames do not match or a golden is missing (the second {} of
// goldenDiffers and goldenMissing), and why a run failed (the second {} of
// gameRunFailed).
inline constexpr char framesSizesDiffer[]      = "size {} x {} where the golden is {} x {}";
// Values in order: pixels that differ, tolerance, pixels allowed to differ, largest difference.
// 12, 2, 5 and 40 give "12 pixels differ by more than 2 (at most 5 may), by up to 40".
inline constexpr char framesPixelsDiffer[]     = "{} pixels differ by more than {} (at most {} may), by up to {}";
inline constexpr char goldenNotThere[]         = "missing";
inline constexpr char goldenUnreadable[]       = "not a PNG that reads";
// Not a reason: it takes the place of the last value of goldenDiffers, where a file name would
// stand, since frames of two sizes cannot be compared pixel by pixel.
inline constexpr char noDifferenceImage[]      = "none (the sizes differ)";
inline constexpr char runNotStarted[]          = "cannot start it: {}";
inline constexpr char runTimedOut[]            = "still running after {} s; killed";
// A process ended by a signal has no exit status, so it needs a text apart from runExitStatus.
inline constexpr char runSignalled[]           = "ended by signal {}";
inline constexpr char runExitStatus[]          = "exited with status {}";
inline constexpr char runFrameMissing[]        = "wrote no frame {} (step {})";
inline constexpr char runBadFrameName[]        = "a frame's name holds letters, digits, '-', '_' and '.' only, not \"{}\"";
inline constexpr char runNoProgram[]           = "no program named";
inline constexpr char runScriptUnreadable[]    = "cannot read script {}";
// Becomes the second value of gameRunFailed, and so is a text without a level, where scriptBadLine
// is a line of its own.
inline constexpr char runScriptBadLine[]       = "script {}:{}: {}";

// ---------------------------------------------------------------------------
// Lines of the libraries below, kept out of the console

// SFML says this of every window on a display without swap control; the
// frame is drawn as fast as the loop turns either way.
inline constexpr char sfmlVerticalSync[]       = "Setting vertical sync not supported";
// ALSA's and OpenAL Soft's account of each output tried while looking for a
// sound device: the look-up's outcome is said by noSoundDevice.
inline constexpr char alsaLinePrefix[]         = "ALSA lib ";
// Compared over its full length by SoundLibraryLinesKeptOut, trailing space included. A line that
// does not begin exactly so is passed on to standard error.
inline constexpr char openAlLinePrefix[]       = "AL lib: ";
inline constexpr char openAlNewLinePrefix[]    = "[ALSOFT] ";

// ---------------------------------------------------------------------------
// Saying them

namespace detail {

inline std::string piece(const std::string& value) { return value; }
// Making a std::string from a null pointer is undefined, so null becomes an empty text. String
// literals come here too.
inline std::string piece(const char* value) { return value ? value : ""; }
// "%g" keeps six significant digits: 0.25 stays "0.25", but 1234567.0 becomes "1.23457e+06".
std::string piece(double value);
// Integers need this overload: without it an int would convert equally well to double and to
// float, and the call would not compile.
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
std::string piece(T value)
{
    // Written as a number whatever the type: true gives "1" and the char 'A' gives "65".
    return std::to_string(value);
}
// Widening brings out digits a float never had, 0.1f being 0.10000000149..., but "%g" rounds them
// off again to "0.1".
inline std::string piece(float value) { return piece(static_cast<double>(value)); }

// Reads text up to its closing zero, so text must not be null, and values must point to at least
// count strings.
std::string fill(const char* text, const std::string* values, std::size_t count);

} // namespace detail

/// `text` with each "{}" replaced by the next value. Numbers are written as
/// printf's "%d" and "%g" write them.
template <typename... Values>
std::string format(const char* text, const Values&... values)
{
    // The empty first string is there because an array cannot have zero elements, as it would for
    // a message without values. pieces + 1 steps over it.
    const std::string pieces[] = {std::string(), detail::piece(values)...};
    return detail::fill(text, pieces + 1, sizeof...(Values));
}

/// Writes the message, with its values, through the log.
template <typename... Values>
void say(const Message& message, const Values&... values)
{
    // The text is put together before Log::write looks at the level, so a line that is then
    // dropped still costs its formatting.
    Log::write(message.level, format(message.text, values...), message.standardError);
}

/// Whether `message` is said for the first time in this run (and from now
/// on counts as said).
bool firstTime(const Message& message);

/// Writes the message through the log the first time in a run; later calls
/// say nothing. For bad input that tends to come every step.
template <typename... Values>
void sayOnce(const Message& message, const Values&... values)
{
    // Goes by the message alone: once said for one object, it stays silent for all others,
    // whatever the values. It also counts as said when the log's level drops it, so lowering the
    // bar later does not bring it back. The message has to be a lasting one from the table, since
    // its address is what is remembered.
    if (firstTime(message))
        say(message, values...);
}

} // namespace messages
