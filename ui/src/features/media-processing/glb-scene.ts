// The three.js side of the 3D viewer. This module is loaded only when a model
// is shown, so three.js stays out of the page's start-up.
import { Box3, Color, DirectionalLight, PerspectiveCamera, PMREMGenerator, Scene, Sphere, TextureLoader, Vector3, WebGLRenderer } from "three";
import { GLTFLoader, type GLTFParser } from "three/examples/jsm/loaders/GLTFLoader.js";
import { RoomEnvironment } from "three/examples/jsm/environments/RoomEnvironment.js";
import { rewriteGlbOrKeep } from "./glb";
import { cameraPosition, initialOrbit, orbitInput, type Orbit } from "./orbit";

export type ViewerState = "loading" | "ready" | "failed";

// The loader reads embedded textures by fetching object URLs, which the application's content
// security policy refuses; image elements may show them, so textures are decoded that way.
function texturesThroughImages(parser: GLTFParser) {
  const withImages = parser as GLTFParser & { textureLoader: TextureLoader };
  withImages.textureLoader = new TextureLoader(parser.options.manager);
  return { name: "quillmar_textures_through_images" };
}

function backdropColour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--glb-backdrop").trim();
  return value === "" ? "#101013" : value;
}

/** Shows the model in `container`; the answer tears everything down again. */
export function showGlb(container: HTMLElement, bytes: Blob | Uint8Array, onState: (state: ViewerState) => void): () => void {
  let live = true;
  onState("loading");
  const renderer = new WebGLRenderer({ antialias: true, alpha: false });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setClearColor(new Color(backdropColour()));
  const canvas = renderer.domElement;
  canvas.style.width = "100%";
  canvas.style.height = "100%";
  canvas.style.display = "block";
  container.prepend(canvas);

  const scene = new Scene();
  const environment = new PMREMGenerator(renderer);
  const room = environment.fromScene(new RoomEnvironment(), 0.04);
  scene.environment = room.texture;
  const light = new DirectionalLight(0xffffff, 1.4);
  light.position.set(2, 3, 2);
  scene.add(light);

  const camera = new PerspectiveCamera(40, 1, 0.01, 100);
  const target = new Vector3();
  let orbit: Orbit = { ...initialOrbit };
  let pending = 0;

  const draw = () => {
    pending = 0;
    if (!live) return;
    camera.position.fromArray(cameraPosition(orbit, [target.x, target.y, target.z]));
    camera.lookAt(target);
    renderer.render(scene, camera);
  };
  const askFrame = () => {
    if (pending === 0) pending = requestAnimationFrame(draw);
  };
  const resize = () => {
    const width = container.clientWidth || 1;
    const height = container.clientHeight || 1;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
  };
  resize();
  const observer = new ResizeObserver(() => {
    resize();
    askFrame();
  });
  observer.observe(container);

  const stopInput = orbitInput(canvas, (next) => {
    orbit = next(orbit);
    askFrame();
  });

  void (async () => {
    try {
      const raw = bytes instanceof Blob ? new Uint8Array(await bytes.arrayBuffer()) : bytes;
      const model = await rewriteGlbOrKeep(raw);
      const data = model.buffer.slice(model.byteOffset, model.byteOffset + model.byteLength) as ArrayBuffer;
      const gltf = await new GLTFLoader().register(texturesThroughImages).parseAsync(data, "");
      if (!live) return;
      gltf.scene.traverse((object) => {
        object.frustumCulled = false;
      });
      scene.add(gltf.scene);
      const box = new Box3().setFromObject(gltf.scene);
      box.getCenter(target);
      const sphere = box.getBoundingSphere(new Sphere());
      orbit = { ...orbit, baseDistance: Math.max(sphere.radius, 0.001) * 2.6 };
      camera.near = orbit.baseDistance / 100;
      camera.far = orbit.baseDistance * 100;
      onState("ready");
      resize();
      askFrame();
    } catch {
      if (live) onState("failed");
    }
  })();

  return () => {
    live = false;
    if (pending !== 0) cancelAnimationFrame(pending);
    observer.disconnect();
    stopInput();
    room.dispose();
    environment.dispose();
    renderer.dispose();
    // Browsers keep only a few WebGL contexts alive; give this one back now.
    renderer.forceContextLoss();
    canvas.remove();
  };
}
