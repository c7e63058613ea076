export function App() {
  return <div className="app">Tandrel PLC</div>;
}
