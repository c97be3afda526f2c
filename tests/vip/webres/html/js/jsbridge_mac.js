// The page bridge (test copy).
window.vexoBridge = window.vexoBridge || {};
