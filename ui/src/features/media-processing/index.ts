export { playAudio, playWhenLoaded, stopAudio, usePlayingKey } from "./audio-playback";
export { encodeWav, resampleLinear, targetSampleRate } from "./wav";
export { MicRecorder, maxRecordingSeconds, minRecordingSeconds } from "./mic-recorder";
export { photoByteLimit, photoEdgeLimit, photoMediaType, preparePhoto, type PreparedPhoto } from "./photo";
export { padTo4, rewriteGlbOrKeep, rewriteGlbWebpTextures, webpToPng } from "./glb";
export { GlbModelViewer } from "./glb-model-viewer";
