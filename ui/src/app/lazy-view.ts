import { lazy, type ComponentType, type LazyExoticComponent } from "react";

/** A view whose code loads the first time it renders: `load` imports its feature and `pick`
 *  takes the view from it. It suspends until then, so a Suspense boundary must be above it. */
export function lazyView<M>(load: () => Promise<M>, pick: (feature: M) => ComponentType): LazyExoticComponent<ComponentType> {
  return lazy(() => load().then((feature) => ({ default: pick(feature) })));
}
